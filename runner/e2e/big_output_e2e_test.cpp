// Captured output past what a test keeps in memory, seen as a user sees it: the fixture prints
// 1.5 MiB (the runner keeps 1 MiB in memory by default and moves the rest to a file), and every
// format shows it as it shows output that stayed in memory; a spill directory that cannot be
// written fails the run with a line that says why, and every verdict and byte stays.

#include "runner/testing/golden_support.h"
#include "runner/testing/numbered_lines.h"

#include "platform/temp_dir.h"
#include "platform/utf8.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runner::golden::Env;
using runner::golden::ProgramRun;
using runner::golden::run_program;

// The run's own time, the one part of these reports that differs from run to run. It stands in
// the last line, so only the end of the report is searched.
std::string without_run_time(std::string text) {
    const std::size_t tail = text.size() > 256 ? text.size() - 256 : 0;
    for (const std::string_view marker : {"finished in ", "\"exec_time\": "}) {
        const auto at = std::string_view(text).substr(tail).rfind(marker);
        if (at == std::string_view::npos)
            continue;
        const auto start = tail + at + marker.size();
        const auto end = text.find_first_not_of("0123456789.", start);
        text.replace(start, end - start, "T");
    }
    return text;
}

// Checks that the captured block of the pretty report holds every numbered line the fixture
// printed, in order, each whole (with the invalid byte replaced), up to the end marker.
void expect_numbered_lines_in_order(const std::string& out, const std::string& name,
                                    std::size_t bytes) {
    const std::string head = "---- " + name + " stdout ----\n";
    const auto start = out.find(head);
    ASSERT_NE(start, std::string::npos) << name;
    std::size_t at = start + head.size();
    std::size_t printed = 0;
    for (unsigned number = 0; printed < bytes; ++number) {
        const std::string line = runner::testing::numbered_line(number);
        const std::string shown = platform::utf8::lossy(line);
        ASSERT_EQ(out.compare(at, shown.size(), shown), 0)
            << name << ": line " << number << " is not next, or not whole";
        at += shown.size();
        printed += line.size();
    }
    EXPECT_EQ(out.compare(at, std::string_view(runner::testing::numbered_lines_end).size(),
                          runner::testing::numbered_lines_end),
              0)
        << name << ": the end marker is not next";
}

TEST(BigOutputE2eTest, PastTheMemoryLimitEveryFormatShowsEveryByteAsFromMemory) {
    const platform::TempDir spill = platform::TempDir::create("big_output_e2e_");
    const Env spilling = {{runner::env::bootstrap, "1"}, {runner::env::spill_dir, spill.path()}};
    const Env in_memory = {{runner::env::bootstrap, "1"},
                           {runner::env::capture_limit, std::to_string(1 << 30)}};
    const std::size_t bytes = std::size_t{3} << 19;
    for (const char* format : {"pretty", "terse", "json", "junit"}) {
        const std::vector<std::string> args = {
            "-Z", "unstable-options", "--format", format, "--test-threads", "1", "--show-output"};
        const ProgramRun from_file = run_program(BIG_OUTPUT_FIXTURE, args, spilling);
        const ProgramRun from_memory = run_program(BIG_OUTPUT_FIXTURE, args, in_memory);
        EXPECT_EQ(from_file.status, 101) << format;
        EXPECT_EQ(from_file.err, "") << format;
        EXPECT_GT(from_file.out.size(), 2 * bytes) << format;
        EXPECT_TRUE(without_run_time(from_file.out) == without_run_time(from_memory.out))
            << format << ": the report of spilled output differs from the one held in memory";
        if (format == std::string_view("pretty")) {
            expect_numbered_lines_in_order(from_file.out, "big::fails_after_printing", bytes);
            expect_numbered_lines_in_order(from_file.out, "big::passes_after_printing", bytes);
        }
    }
    // At the default limit the output did go to a file: where none can be made, the run says so.
    const ProgramRun nowhere =
        run_program(BIG_OUTPUT_FIXTURE, {"--exact", "big::passes_after_printing"},
                    {{runner::env::spill_dir, spill.path() + "/missing"}});
    EXPECT_NE(nowhere.err.find("cannot create a temporary file"), std::string::npos) << nowhere.err;
}

TEST(BigOutputE2eTest, ASpillDirectoryThatCannotBeWrittenFailsTheRunAndKeepsEveryVerdict) {
    const platform::TempDir dir = platform::TempDir::create("big_output_e2e_");
    const std::string missing = dir.path() + "/missing";
    const std::size_t bytes = 5000;
    const ProgramRun r = run_program(BIG_OUTPUT_FIXTURE, {"--test-threads", "1", "--show-output"},
                                     {{runner::env::capture_limit, "1000"},
                                      {runner::env::spill_dir, missing},
                                      {"FIXTURE_OUTPUT_BYTES", std::to_string(bytes)}});
    EXPECT_EQ(r.status, 101);
    // One line a test, naming it and saying why.
    const std::vector<std::string> lines = runner::golden::lines_of(r.err);
    ASSERT_EQ(lines.size(), 2u) << r.err;
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string name =
            i == 0 ? "big::fails_after_printing" : "big::passes_after_printing";
        EXPECT_EQ(lines[i].rfind("error: the captured output of test " + name +
                                     " stays in memory: cannot create a temporary file in " +
                                     missing + ": ",
                                 0),
                  0u)
            << lines[i];
    }
    EXPECT_NE(r.out.find("test big::fails_after_printing ... FAILED\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("test big::passes_after_printing ... ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test result: FAILED. 1 passed; 1 failed;"), std::string::npos) << r.out;
    expect_numbered_lines_in_order(r.out, "big::fails_after_printing", bytes);
    expect_numbered_lines_in_order(r.out, "big::passes_after_printing", bytes);

    // A run whose tests all pass fails all the same.
    const ProgramRun passing =
        run_program(BIG_OUTPUT_FIXTURE, {"--exact", "big::passes_after_printing"},
                    {{runner::env::capture_limit, "1000"}, {runner::env::spill_dir, missing}});
    EXPECT_EQ(passing.status, 101);
    EXPECT_NE(passing.out.find("test result: ok. 1 passed; 0 failed;"), std::string::npos)
        << passing.out;
    EXPECT_EQ(runner::golden::lines_of(passing.err).size(), 1u) << passing.err;
}

TEST(BigOutputE2eTest, ALimitThatIsNotANumberAbortsTheRunBeforeAnyReportLine) {
    const ProgramRun r =
        run_program(BIG_OUTPUT_FIXTURE, {}, {{runner::env::capture_limit, "8 MiB"}});
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("TESTRUN_CAPTURE_LIMIT is `8 MiB`, should be a number of bytes."),
              std::string::npos)
        << r.err;
}

} // namespace
