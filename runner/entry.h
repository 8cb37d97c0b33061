#pragma once

#include "runner/core/records.h"
#include "runner/core/source_place.h"

#include <span>
#include <string>
#include <vector>

// Where an executable hands its static test table to the runner.
namespace runner {

// How the tests of an executable are built.
struct EntryConfig {
    // A failed test ends its whole process, so each test runs in a child copy of the executable
    // (unless --force-run-in-process). The executable's main must then answer child invocations
    // first: see answer_child_invocation in runner/exec/child_side.h.
    bool failure_aborts_process = false;
};

// The entry for an executable's main: sets up the main thread (binary standard streams, std
// stream capture), collects the process arguments, runs the table (only StaticTest and StaticBench
// entries may stand in it) and returns the process's exit status: 0, or 101 when a test failed or
// the runner hit an error. An abort that escapes the main thread gives 101 after its report; an
// exception that escapes it is reported at `at`, the call in main.
//
// When the tests are built so that a failure aborts the process, finding the child invocation
// variable (TESTRUN_INVOKE) set means this process is a child copy whose main did not answer it:
// rather than start children of its own, it prints an "error: " line and returns 101.
//
//     const runner::TestEntry* const tests[] = {&first, &second};
//     int main(int argc, char** argv) { return runner::run_static_tests(argc, argv, tests); }
//
// The table is read where it stands, never copied: it must live until the call returns (a table
// of literal entries lives for the program). It is either the entries' addresses
// (runner::table) or the entries themselves.
int run_static_tests(int argc, char** argv, std::span<const TestEntry* const> table,
                     const EntryConfig& config = {}, SourcePlace at = SourcePlace::current());
int run_static_tests(int argc, char** argv, std::span<const TestEntry> entries,
                     const EntryConfig& config = {}, SourcePlace at = SourcePlace::current());

// The same for the tests registered where they are written (runner/registry.h), in their order.
// A name that two of them share stops the program with an "error: " line and status 101, before
// it lists or runs anything.
int run_static_tests(int argc, char** argv, const EntryConfig& config = {},
                     SourcePlace at = SourcePlace::current());

// Parses the arguments (program path first) and prints the help, lists or runs the entries, which
// are read where they stand. Returns the exit status; prints the runner's own errors as "error: "
// lines on standard error.
int run_tests_main(const std::vector<std::string>& args, std::span<const TestEntry* const> table,
                   const EntryConfig& config = {});
int run_tests_main(const std::vector<std::string>& args, std::span<const TestEntry> entries,
                   const EntryConfig& config = {});

} // namespace runner
