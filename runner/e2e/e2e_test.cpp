// The runner seen as a user sees it: the fixture programs of fixtures/runner are run with command
// lines and environments, and their standard output, standard error and exit status are compared
// with the expected texts. Thread ids, source lines and columns, run times and benchmark numbers
// are normalised; output whose order depends on thread timing is compared as a multiset of lines.

#include "runner/e2e/e2e_support.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace {

using runner::e2e::backtrace_note;
using runner::e2e::block_of;
using runner::e2e::count;
using runner::e2e::Env;
using runner::e2e::normalise;
using runner::e2e::ProgramRun;
using runner::e2e::run;
using runner::golden::read_file;
using runner::golden::replace_all;

// The std::string around E2E_TESTDATA makes the + a string join; the macro and the "/" literal
// could not be added to each other directly.
std::string golden_path(const std::string& name) {
    return std::string(E2E_TESTDATA) + "/" + name;
}

// Gives the expected text itself, for tests that sort it or compare it with EXPECT_EQ;
// EXPECT_GOLDEN is handed the path from golden_path instead.
std::string golden(const std::string& name) {
    return read_file(golden_path(name));
}

// Turns a report into something that compares equal whatever order its lines came in. Sorting
// drops nothing, so a line printed twice on one side and once on the other still makes the
// comparison fail.
std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines = runner::golden::lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// One thread fixes the order of results, so the whole report can be compared as one text. The
// many-thread test below reads the same basic_run.txt as lines, so a change to that file changes
// what both expect. Status 101 is what these tests expect both of a run with a failed test and of
// one stopped by an error; a run that succeeds ends with 0.
TEST(RunnerE2eTest, OneThreadReportsEveryWayATestCanEnd) {
    const ProgramRun r = run(BASIC_FIXTURE, {"--test-threads", "1"});
    EXPECT_GOLDEN(normalise(r.out), golden_path("basic_run.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// Results arrive in completion order and the backtrace note goes with whichever test panicked
// first: a failure, or a should-panic test that passed, whose output only --show-output shows.
// As lines, the report is the same, but for where the note stands.
TEST(RunnerE2eTest, ManyThreadsReportTheSameLines) {
    // The lines are held without their line ends while backtrace_note ends in one, so its last
    // character is cut off first; with it, nothing would match. std::erase removes each equal
    // line, which also hides how many there were, so the notes are counted separately on the raw
    // output.
    const auto without_note = [](std::vector<std::string> lines) {
        std::erase(lines, backtrace_note.substr(0, backtrace_note.size() - 1));
        return lines;
    };
    // Without --test-threads the runner picks the number of threads itself, so neither the order
    // of results nor the first test to panic is known here.
    const ProgramRun r = run(BASIC_FIXTURE, {});
    EXPECT_EQ(without_note(sorted_lines(normalise(r.out))),
              without_note(sorted_lines(golden("basic_run.txt"))));
    // Zero is a valid count: when the first panic belongs to a should-panic test that passed, the
    // note sits in output this run does not show.
    EXPECT_LE(count(r.out, backtrace_note), 1u);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);

    // With the output of passing tests shown as well, the note has nowhere to hide, so the count
    // must be exactly one whichever test panicked first.
    const ProgramRun shown = run(BASIC_FIXTURE, {"--show-output"});
    EXPECT_EQ(count(shown.out, backtrace_note), 1u) << shown.out;
    EXPECT_EQ(shown.status, 101);
}

// Without capture, a test's text lands between its "test NAME ... " and its verdict, which holds
// only because one thread runs the tests in turn. The two filters add up: "output::" and "checks"
// each select two tests, which gives 4 run and 11 filtered out of the fixture's 15.
TEST(RunnerE2eTest, WithoutCaptureOutputAndReportsGoStraightToTheStreams) {
    const ProgramRun r =
        run(BASIC_FIXTURE, {"--test-threads", "1", "--no-capture", "output::", "checks"});
    // The first "failures:" heading has no blocks under it because nothing was captured; only the
    // list of names follows.
    EXPECT_EQ(normalise(r.out), "\n"
                                "running 4 tests\n"
                                "test checks::equality_fails ... FAILED\n"
                                "test checks::passes ... ok\n"
                                "test output::prints_and_passes ... to cout 1\n"
                                "through print_out\n"
                                "ok\n"
                                "test output::prints_then_fails ... before the failure\n"
                                "FAILED\n"
                                "\n"
                                "failures:\n"
                                "\n"
                                "failures:\n"
                                "    checks::equality_fails\n"
                                "    output::prints_then_fails\n"
                                "\n"
                                "test result: FAILED. 2 passed; 2 failed; 0 ignored; 0 measured; "
                                "11 filtered out; finished in T.TTs\n"
                                "\n");
    // The reports go to standard error along with the tests' own std::cerr text, in the order the
    // tests ran. The note follows the first panic only, so the second report ends without it.
    EXPECT_EQ(normalise(r.err),
              "\n"
              "thread 'checks::equality_fails' (TID) panicked at fixtures/runner/basic.cpp:L:C:\n"
              "assertion `left == right` failed\n"
              "  left: 2\n"
              " right: 3\n" +
                  backtrace_note +
                  "to cerr\n"
                  "\n"
                  "thread 'output::prints_then_fails' (TID) panicked at "
                  "fixtures/runner/basic.cpp:L:C:\n"
                  "after printing\n");
    EXPECT_EQ(r.status, 101);
}

// The captured block holds std::cout, std::cerr and print_out text together in one sequence, under
// the stdout heading. --exact makes the filter match the full name, leaving 1 test run and 14
// filtered out.
TEST(RunnerE2eTest, ShowOutputShowsWhatPassingTestsPrinted) {
    const ProgramRun r =
        run(BASIC_FIXTURE, {"--show-output", "--exact", "output::prints_and_passes"});
    EXPECT_EQ(normalise(r.out), "\n"
                                "running 1 test\n"
                                "test output::prints_and_passes ... ok\n"
                                "\n"
                                "successes:\n"
                                "\n"
                                "---- output::prints_and_passes stdout ----\n"
                                "to cout 1\n"
                                "to cerr\n"
                                "through print_out\n"
                                "\n"
                                "\n"
                                "successes:\n"
                                "    output::prints_and_passes\n"
                                "\n"
                                "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; "
                                "14 filtered out; finished in T.TTs\n"
                                "\n");
    EXPECT_EQ(r.status, 0);
}

// The filter is a single argument with spaces in it, not three filters. The 15 filtered out are
// the fixture's full table: adding a test to the basic fixture changes this number and the other
// "filtered out" counts expected for it.
TEST(RunnerE2eTest, AFilterThatMatchesNothingRunsNothingAndSucceeds) {
    const ProgramRun r = run(BASIC_FIXTURE, {"no such test"});
    EXPECT_EQ(normalise(r.out), "\n"
                                "running 0 tests\n"
                                "\n"
                                "test result: ok. 0 passed; 0 failed; 0 ignored; 0 measured; "
                                "15 filtered out; finished in T.TTs\n"
                                "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

// Compares whole listings, so the layout counts as well as the names: entries, a blank line, then
// the totals with "test" or "tests" chosen by number.
TEST(RunnerE2eTest, ListingsNameEachSelectedEntryWithItsKind) {
    struct Case {
        const char* program;
        std::vector<std::string> args;
        std::string out;
    };
    // The edge cases of the layout are here: with no entry the totals stand alone without the
    // blank line, the terse format prints neither blank line nor totals, and junit lists as the
    // default format does. Benchmarks are totalled apart from tests, so the bench fixture gives 1
    // test and 3 benchmarks.
    const std::vector<Case> cases = {
        {BASIC_FIXTURE,
         {"--list", "should_panic"},
         "should_panic::any: test\n"
         "should_panic::does_not_panic: test\n"
         "should_panic::message_differs: test\n"
         "should_panic::message_matches: test\n"
         "should_panic::non_text_payload: test\n"
         "\n"
         "5 tests, 0 benchmarks\n"},
        {BASIC_FIXTURE,
         {"--list", "--ignored"},
         "abort::non_unwinding: test\n"
         "ignored::plain: test\n"
         "long::runs_past_the_warning: test\n"
         "\n"
         "3 tests, 0 benchmarks\n"},
        {BASIC_FIXTURE, {"--list", "nothing"}, "0 tests, 0 benchmarks\n"},
        {BASIC_FIXTURE,
         {"--list", "-Z", "unstable-options", "--format", "junit", "--exact", "checks::passes"},
         "checks::passes: test\n\n1 test, 0 benchmarks\n"},
        {BASIC_FIXTURE,
         {"--list", "--format", "terse", "--exact", "checks::passes"},
         "checks::passes: test\n"},
        {BENCH_FIXTURE,
         {"--list"},
         "bench::adds: benchmark\n"
         "bench::fails: benchmark\n"
         "bench::never_measures: benchmark\n"
         "plain::test: test\n"
         "\n"
         "1 test, 3 benchmarks\n"},
    };
    // One environment serves the whole table, though only the junit case passes -Z
    // unstable-options. The last argument labels a mismatch; the junit and terse cases both end in
    // checks::passes and so share a label.
    for (const Case& c : cases) {
        const ProgramRun r = run(c.program, c.args, {{runner::env::bootstrap, "1"}});
        EXPECT_EQ(r.out, c.out) << c.args.back();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// Runs the tests with a log file and then lists into the same path, so the second half also checks
// what happens to a log that already has content.
TEST(RunnerE2eTest, TheLogFileGetsALinePerResultOrListedEntry) {
    const platform::TempDir dir = platform::TempDir::create("runner_e2e");
    const std::string log = platform::path_text(platform::u8path(dir.path()) / "run.log");
    const ProgramRun r =
        run(BASIC_FIXTURE, {"--test-threads", "1", "--logfile", log, "should_panic"});
    // rfind with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The warning itself ends without a line break; the one seen here is the line break
    // that opens a run's report, which is why no blank line stands before "running 5 tests".
    EXPECT_EQ(r.out.rfind("warning: `--logfile` is deprecated\nrunning 5 tests\n", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 101);
    // An entry is the outcome followed by the test's name. A failure's message comes in between
    // with its own line breaks, so one entry may take several lines and the name stands at the end
    // of the last. The order of entries relies on the single thread.
    EXPECT_EQ(normalise(read_file(log)),
              "ok should_panic::any\n"
              "failed: test did not panic as expected at "
              "fixtures/runner/basic.cpp:L:C "
              "should_panic::does_not_panic\n"
              "failed: panic did not contain expected string\n"
              "      panic message: \"index out of range\"\n"
              " expected substring: \"overflow\" "
              "should_panic::message_differs\n"
              "ok should_panic::message_matches\n"
              "failed: expected panic with string value,\n"
              " found non-string value: `(anonymous namespace)::NotText`\n"
              "     expected substring: \"overflow\" "
              "should_panic::non_text_payload\n");

    // The log must hold the listed entry alone: the five results written before are gone, so the
    // file is replaced and not appended to.
    const ProgramRun listed = run(BASIC_FIXTURE, {"--list", "--logfile", log, "ignored::"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(read_file(log), "test ignored::plain\n");
}

// The directory "missing" is never made, so creating a file inside it fails although the temporary
// directory exists.
TEST(RunnerE2eTest, ALogFileThatCannotBeCreatedEndsTheFlow) {
    const platform::TempDir dir = platform::TempDir::create("runner_e2e");
    const std::string log =
        platform::path_text(platform::u8path(dir.path()) / "missing" / "run.log");
    // The same arguments are used once to list and once to run, since both open the log. The error
    // text says "when listing tests" in either case.
    for (const char* mode : {"--list", "--exact"}) {
        const ProgramRun r = run(BASIC_FIXTURE, {mode, "checks::passes", "--logfile", log});
        // Nothing follows the warning, not even a line break: the flow ends before the header of a
        // run or the first listed entry is written.
        EXPECT_EQ(r.out, "warning: `--logfile` is deprecated");
        // Only the start of the line is compared, because the number after "code: " is the
        // system's own and differs between platforms.
        EXPECT_EQ(r.err.rfind("error: io error when listing tests: { context: \"create log file\", "
                              "kind: no_such_file_or_directory, code: ",
                              0),
                  0u)
            << r.err;
        EXPECT_EQ(count(r.err, "\n"), 1u);
        EXPECT_EQ(r.status, 101);
    }
}

// Standard output is a pipe nobody reads any more: the first write fails (the report's, the help
// text's or the log file's warning), the run ends with the I/O error on standard error instead of
// a SIGPIPE that would kill the process, and the tests started meanwhile (one thread here) are
// never reported.
TEST(RunnerE2eTest, AReaderThatHasGoneAwayEndsTheRunWithAnIoError) {
    // The log path is in a directory that exists, so in the cases using it the closed pipe is the
    // failure met, not the creation of the file.
    const platform::TempDir dir = platform::TempDir::create("runner_e2e");
    const std::string log = platform::path_text(platform::u8path(dir.path()) / "run.log");
    // The cases differ in what is written first: a listing, a run's header, the help text, or the
    // log file's warning ahead of a listing and of a run.
    const std::vector<std::vector<std::string>> cases = {
        {"--list", "checks::passes", "--test-threads", "1"},
        {"--exact", "checks::passes", "--test-threads", "1"},
        {"--help"},
        {"--list", "--logfile", log},
        {"--exact", "checks::passes", "--logfile", log},
    };
    for (const std::vector<std::string>& args : cases) {
        // Labels a failed check with the first and last argument; for the one-argument case this
        // reads "--help --help".
        const std::string mode = args.front() + " " + args.back();
        // The reader is gone before the program starts: closing it after the start would race
        // the program's first write, which a short listing wins now and then.
        platform::ProcessLaunch launch = platform::piped_launch(BASIC_FIXTURE, args);
        // Only standard output is replaced. Standard error stays a pipe that collect reads, which
        // is how the error line below is seen. The shared run helper takes just a program,
        // arguments and variables, so the launch is built by hand here.
        launch.stdout_mode = platform::StdioMode::ClosedPipe;
        platform::ChildProcess child = platform::ChildProcess::start(launch);
        const platform::ChildOutput output = child.collect();
        // The text after "context: " is left out of the comparison because it may differ with the
        // write that failed; the kind is checked on its own in the next step.
        EXPECT_EQ(output.err.rfind("error: io error when listing tests: { context: ", 0), 0u)
            << mode << ": " << output.err;
        EXPECT_NE(output.err.find(", kind: broken_pipe, code: "), std::string::npos) << output.err;
        EXPECT_EQ(count(output.err, "\n"), 1u) << output.err;
        // An exit code of 101 shows that the process ended by itself; a process killed by SIGPIPE
        // would have no exit code of its own.
        EXPECT_EQ(output.exit_code, 101) << mode;
    }
}

// Empty standard output shows that the value is refused before a run's header is written. This
// error is a plain line, without the thread name and backtrace note of a panic report.
TEST(RunnerE2eTest, CommandLineErrorsAreOneLineOnStandardError) {
    const ProgramRun r = run(BASIC_FIXTURE, {"--test-threads", "0"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: argument for --test-threads must not be 0\n");
    EXPECT_EQ(r.status, 101);
}

// The rejected values cover zero, a sign, leading space, trailing text, a variable that is set but
// empty, and a number too large for a 64-bit integer. An empty value therefore counts as wrong and
// not as unset.
TEST(RunnerE2eTest, TheThreadCountVariableMustBeAPositiveInteger) {
    for (const char* bad : {"0", "-1", " 4", "4a", "", "99999999999999999999999"}) {
        const ProgramRun r =
            run(BASIC_FIXTURE, {"--exact", "checks::passes"}, {{runner::env::threads, bad}});
        EXPECT_EQ(r.out, "") << bad;
        // The report comes from the main thread before a test has started, so it goes to standard
        // error uncaptured. The value is quoted exactly as given, including the space in " 4" and
        // nothing at all for the empty one.
        EXPECT_EQ(normalise(r.err),
                  "\nthread 'main' (TID) panicked at runner/exec/concurrency.cpp:L:C:\n"
                  "TESTRUN_THREADS is `" +
                      std::string(bad) + "`, should be a positive integer.\n" + backtrace_note)
            << bad;
        EXPECT_EQ(r.status, 101) << bad;
    }
    // A leading plus sign is accepted, unlike the minus sign and the space above.
    for (const char* good : {"+4", "1", "16"}) {
        const ProgramRun r =
            run(BASIC_FIXTURE, {"--exact", "checks::passes"}, {{runner::env::threads, good}});
        EXPECT_EQ(r.err, "") << good;
        EXPECT_EQ(r.status, 0) << good;
    }
    // --test-threads wins: the variable is not read.
    EXPECT_EQ(run(BASIC_FIXTURE, {"--exact", "checks::passes", "--test-threads", "2"},
                  {{runner::env::threads, "x"}})
                  .status,
              0);
}

// The fixture has 48 tests of which six fail, so without the option the report would have six
// FAILED lines. With four threads others may still be in progress at the first failure, yet only
// one failure may be reported.
TEST(RunnerE2eTest, FailFastStopsAtTheFirstFailure) {
    const ProgramRun r =
        run(PARALLEL_FIXTURE, {"-Z", "unstable-options", "--fail-fast", "--test-threads", "4"},
            {{runner::env::bootstrap, "1"}});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(count(r.out, " ... FAILED\n"), 1u) << r.out;
    // The match holds iterators into r.out, not copies of the text. Returning it from the lambda
    // is sound because r is declared outside and outlives it; searching a temporary string here
    // would leave them dangling.
    const std::smatch summary = [&] {
        std::smatch m;
        std::regex_search(r.out, m,
                          std::regex(R"(test result: FAILED\. ([0-9]+) passed; 1 failed;)"));
        return m;
    }();
    // ASSERT leaves the test when the summary did not match; going on would pass an empty group to
    // std::stoul, which throws.
    ASSERT_FALSE(summary.empty()) << r.out;
    // Passed tests plus the one failure must stay below the table's 48: with 10 passed, 11 tests
    // had finished.
    EXPECT_LT(std::stoul(summary[1]) + 1, 48u); // the run ended before every test had finished
}

// 48 tests print 20 lines each through std::cout, 8 at a time; every eighth fails. Each failure
// shows its own lines only, in order, then its report.
TEST(RunnerE2eTest, ParallelTestsCaptureTheirOwnOutput) {
    const ProgramRun r = run(PARALLEL_FIXTURE, {"--test-threads", "8"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
    EXPECT_EQ(count(r.out, " ... ok\n"), 42u);
    EXPECT_EQ(count(r.out, " ... FAILED\n"), 6u);
    // Visits the failing tests 7, 15, 23, 31, 39 and 47, which are the 6 failures counted above;
    // the other 42 pass.
    for (int n = 7; n < 48; n += 8) {
        const std::string name =
            "parallel::test_" + std::string(n < 10 ? "0" : "") + std::to_string(n);
        std::string expected;
        for (int line = 0; line < 20; ++line)
            expected += "test " + std::to_string(n) + " line " + std::to_string(line) + "\n";
        expected += "\nthread '" + name +
                    "' (TID) panicked at fixtures/runner/parallel.cpp:L:C:\n" + "test " +
                    std::to_string(n) + " failed\n";
        std::string block = normalise(block_of(r.out, name));
        // The backtrace note goes with whichever failure came first, which varies with eight
        // threads, so it is removed if this block has it. The blocks can then all be compared in
        // one form.
        if (const auto at = block.find(backtrace_note); at != std::string::npos)
            block.erase(at, backtrace_note.size());
        EXPECT_EQ(block, expected) << name;
    }
    EXPECT_NE(r.out.find("test result: FAILED. 42 passed; 6 failed; 0 ignored; 0 measured; 0 "
                         "filtered out; finished in "),
              std::string::npos);
}

// The tests of this fixture are built to end the process on failure: each runs in a child copy.
TEST(RunnerE2eTest, ChildProcessTestsReportTheChildsOutputAndStatus) {
    // --show-output puts the passing child's output in the report as well, so the golden file
    // covers both outcomes. Standard error must stay empty: what the children write there is
    // captured and shown in their blocks.
    const ProgramRun r = run(CHILD_FIXTURE, {"--test-threads", "1", "--show-output"});
    EXPECT_GOLDEN(normalise(r.out), golden_path("child_run.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);

    const ProgramRun inherited = run(CHILD_FIXTURE, {"--no-capture", "--exact", "child::passes"});
    // Uncaptured, the child writes straight to the streams. Its text has no line break at the end,
    // so the result line continues it: "to stdouttest child::passes ... ok" is the expected form.
    EXPECT_EQ(normalise(inherited.out), "\n"
                                        "running 1 test\n"
                                        "to stdouttest child::passes ... ok\n"
                                        "\n"
                                        "test result: ok. 1 passed; 0 failed; 0 ignored; 0 "
                                        "measured; 2 filtered out; finished in T.TTs\n"
                                        "\n");
    EXPECT_EQ(inherited.err, "to stderr\n");
    EXPECT_EQ(inherited.status, 0);
}

TEST(RunnerE2eTest, ForcedInProcessTheChildStrategyIsNotUsed) {
    const ProgramRun r =
        run(CHILD_FIXTURE,
            {"-Z", "unstable-options", "--force-run-in-process", "--exact", "child::fails"},
            {{runner::env::bootstrap, "1"}});
    // The block holds the panic report with the thread named after the test, the form a test run
    // in process gives. The note is certain to be here because only one test runs.
    EXPECT_EQ(normalise(block_of(r.out, "child::fails")),
              "\nthread 'child::fails' (TID) panicked at fixtures/runner/child.cpp:L:C:\n"
              "failed in the child\n" +
                  backtrace_note);
    EXPECT_EQ(r.status, 101);
}

// A failure that cannot unwind ends the worker copy of the program that ran the test: the test
// fails with its captured output, the report and the abort line, and the run ends as runs do.
TEST(RunnerE2eTest, ANonUnwindingFailureFailsItsTestWithTheAbortLineInItsOutput) {
    // The test is marked ignored, so --ignored is needed to select it; --exact with its name
    // leaves the other 14 filtered out.
    const ProgramRun r =
        run(BASIC_FIXTURE, {"--ignored", "--exact", "abort::non_unwinding", "--test-threads", "1"});
    // The header and the summary each appear once although the process running the test ended
    // midway. The abort line belongs to the captured block, and the empty standard error below
    // checks that none of it leaked there.
    EXPECT_EQ(normalise(r.out),
              "\nrunning 1 test\n"
              "test abort::non_unwinding ... FAILED\n"
              "\nfailures:\n\n"
              "---- abort::non_unwinding stdout ----\n"
              "printed before the abort\n"
              "\nthread 'abort::non_unwinding' (TID) panicked at fixtures/runner/basic.cpp:L:C:\n"
              "cannot go on\n" +
                  backtrace_note +
                  "thread caused non-unwinding panic. aborting.\n"
                  "\n\nfailures:\n"
                  "    abort::non_unwinding\n"
                  "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 14 filtered "
                  "out; finished in T.TTs\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// Covers three modes: --bench, neither flag, and --bench with --test. The figures vary from run to
// run, so normalise reduces them to letters and only their layout is compared.
TEST(RunnerE2eTest, BenchmarksAreMeasuredOnlyUnderBench) {
    const ProgramRun measured = run(BENCH_FIXTURE, {"--bench"});
    EXPECT_GOLDEN(normalise(measured.out), golden_path("bench_run.txt"));
    EXPECT_EQ(measured.status, 101);

    // Without --bench a benchmark is run like a test and counted as passed, not as measured.
    // Several filters select what matches any of them, so only bench::fails is filtered out and
    // the run succeeds.
    const ProgramRun as_tests =
        run(BENCH_FIXTURE, {"--test-threads", "1", "bench::adds", "never", "plain"});
    EXPECT_EQ(normalise(as_tests.out), "\n"
                                       "running 3 tests\n"
                                       "test bench::adds ... ok\n"
                                       "test bench::never_measures ... ok\n"
                                       "test plain::test ... ok\n"
                                       "\n"
                                       "test result: ok. 3 passed; 0 failed; 0 ignored; 0 "
                                       "measured; 1 filtered out; finished in T.TTs\n"
                                       "\n");
    EXPECT_EQ(as_tests.status, 0);

    // With both flags the plain test runs first and then the benchmark, though the benchmark is
    // listed ahead of it. The summary counts them apart: 1 passed and 1 measured.
    const ProgramRun both = run(BENCH_FIXTURE, {"--bench", "--test", "plain", "adds"});
    EXPECT_EQ(normalise(both.out),
              "\n"
              "running 2 tests\n"
              "test plain::test ... ok\n"
              "test bench::adds           ... bench: N ns/iter (+/- D) = M MB/s\n"
              "\n"
              "test result: ok. 1 passed; 0 failed; 0 ignored; 1 measured; 2 "
              "filtered out; finished in T.TTs\n"
              "\n");
    EXPECT_EQ(both.status, 0);
}

// The filter is the start of a name without --exact, so it selects checks::equality_fails by
// partial match.
TEST(RunnerE2eTest, WithBacktracesOnReportsCarryAStackTraceInsteadOfTheNote) {
    const ProgramRun r = run(BASIC_FIXTURE, {"--test-threads", "1", "checks::equality"},
                             {{runner::env::backtrace, "1"}});
    const std::string block = normalise(block_of(r.out, "checks::equality_fails"));
    // Compared only up to the number of the first frame, since the frames themselves depend on the
    // build and the platform.
    EXPECT_EQ(block.rfind("\nthread 'checks::equality_fails' (TID) panicked at "
                          "fixtures/runner/basic.cpp:L:C:\nassertion `left == right` failed\n"
                          "  left: 2\n right: 3\nstack backtrace:\n  0: ",
                          0),
              0u)
        << block;
    // Searches for the opening words of the note rather than backtrace_note, so a note with
    // different wording after them would be caught too.
    EXPECT_EQ(count(r.out, "note: run with"), 0u);
}

// The filter matches parallel::test_00 to test_09, the ten tests named in the header. One thread
// makes the order of the result lines the order in which the tests ran.
TEST(RunnerE2eTest, AShuffleSeedGivesTheSameOrderEveryTime) {
    const std::vector<std::string> args = {
        "-Z", "unstable-options", "--shuffle-seed", "7", "--test-threads", "1", "parallel::test_0"};
    const Env unlock = {{runner::env::bootstrap, "1"}};
    const ProgramRun first = run(PARALLEL_FIXTURE, args, unlock);
    const ProgramRun second = run(PARALLEL_FIXTURE, args, unlock);
    EXPECT_EQ(first.out.rfind("\nrunning 10 tests (shuffle seed: 7)\n", 0), 0u) << first.out;
    // The elapsed time in the summary can differ between two runs with the same order, so both
    // outputs are normalised before being compared.
    const auto order = [](const std::string& out) { return normalise(out); };
    EXPECT_EQ(order(first.out), order(second.out));
    // Equality of the two runs would also hold if nothing were shuffled. This check rules that out
    // by requiring that the first three tests do not follow each other in table order.
    EXPECT_EQ(first.out.find("test parallel::test_00 ... ok\ntest parallel::test_01 ... ok\n"
                             "test parallel::test_02 ... ok"),
              std::string::npos); // not in table order
}

// On Windows the arguments come from the UTF-16 command line, where a lone surrogate is not text
// either; the runner hands it to the child in its three-byte form.
TEST(RunnerE2eTest, AnArgumentThatIsNotUnicodeEndsTheProcess) {
    // The argument holds the raw bytes given to the program, and shown is the escaped form in
    // which the message must print them.
    struct Case {
        std::string argument;
        std::string shown;
    };
    std::vector<Case> cases = {{"\xed\xa0\x80", "\\xed\\xa0\\x80"}};
#ifndef _WIN32
    // The byte 0xff occurs in no valid UTF-8 text. It is tried only where arguments are passed as
    // bytes, because a UTF-16 command line has no way to carry it.
    cases.push_back({"\xff", "\\xff"});
#endif
    for (const Case& c : cases) {
        // The bad argument comes last, after a valid listing request; the empty output shows that
        // the earlier arguments are not acted on.
        const ProgramRun r = run(BASIC_FIXTURE, {"--list", "checks", c.argument});
        EXPECT_EQ(r.out, "") << c.shown;
        EXPECT_EQ(normalise(r.err), "\nthread 'main' (TID) panicked at runner/entry.cpp:L:C:\n"
                                    "process argument is not valid Unicode: \"" +
                                        c.shown + "\"\n" + backtrace_note);
        EXPECT_EQ(r.status, 101) << c.shown;
    }
}

// Exceptions show their text (a std::exception its type and what()) or their type, at the test's
// source, at the check they escaped from or where the thread that threw was spawned; never in the
// runner.
TEST(RunnerE2eTest, ExceptionsShowTheirTextAndWhereTheyEscaped) {
    const ProgramRun r = run(CAUSES_FIXTURE, {"--test-threads", "1", "exceptions::"});
    EXPECT_EQ(normalise(r.out), golden("causes_exceptions.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);

    // The places, which the golden file cannot tell from each other: the fixture prints the line
    // it expects.
    for (const char* name : {"exceptions::in_check", "exceptions::in_worker"}) {
        // The block is taken without normalise, which would turn the line numbers under test into
        // "L".
        const std::string block = block_of(r.out, name);
        std::smatch expected;
        // ASSERT keeps the group from being read when the fixture's line is absent. The match
        // points into block, so block must be a named variable that lives until the site is built.
        ASSERT_TRUE(std::regex_search(block, expected, std::regex("expected at line ([0-9]+)\n")))
            << block;
        const std::string site =
            std::string("fixtures") +
            (block.find('\\') != std::string::npos ? "\\runner\\" : "/runner/") +
            "causes.cpp:" + expected[1].str() + ":";
        EXPECT_NE(block.find(") panicked at " + site), std::string::npos) << block;
    }
}

// std::terminate in a test thread or a thread it started takes the path of a failure that cannot
// unwind: the test fails with its captured output, the report naming the active exception and the
// abort line.
TEST(RunnerE2eTest, TerminateInATestFailsItWithTheCauseShown) {
    // The thread is kept apart from the test because the report names the thread that called
    // std::terminate: for terminate::in_worker that is "worker", while the block and the verdict
    // still belong to the test.
    struct Case {
        const char* test;
        const char* thread;
        const char* captured;
        const char* message;
    };
    const Case cases[] = {
        {"terminate::with_exception", "terminate::with_exception", "printed before terminate\n",
         "std::terminate called with an active exception: escaped a noexcept function"},
        {"terminate::plainly", "terminate::plainly", "",
         "std::terminate called without an active exception"},
        {"terminate::in_worker", "worker", "worker printed\n",
         "std::terminate called without an active exception"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(CAUSES_FIXTURE, {"--exact", c.test, "--test-threads", "1"});
        // The captured text comes first, then the blank line that opens the report. For
        // terminate::plainly nothing was printed, so its block starts with that blank line.
        EXPECT_EQ(normalise(block_of(r.out, c.test)),
                  std::string(c.captured) + "\nthread '" + c.thread +
                      "' (TID) panicked at fixtures/runner/causes.cpp:L:C:\n" + c.message + "\n" +
                      backtrace_note + "thread caused non-unwinding panic. aborting.\n")
            << c.test;
        EXPECT_NE(r.out.find("test " + std::string(c.test) + " ... FAILED\n"), std::string::npos);
        EXPECT_EQ(r.err, "") << c.test;
        EXPECT_EQ(r.status, 101) << c.test;
    }
}

// 3,000 other tests finish on 8 threads around a test that dumps 100,000 captured lines and then
// ends its process: its block holds the whole dump and its report, and nothing of the others,
// each of which passes.
TEST(RunnerE2eTest, ATestThatEndsItsProcessKeepsItsWholeOutputAndTheOthersTheirVerdicts) {
    // The order and timing on 8 threads are left open; the checks rely only on the content of one
    // block and on counts over the whole output.
    const ProgramRun r = run(CAUSES_FIXTURE, {"flood::", "--test-threads", "8"});
    std::string dump;
    for (int line = 0; line < 100'000; ++line)
        dump += "flood line " + std::to_string(line) + "\n";
    const std::string block = normalise(block_of(r.out, "flood::t1000_aborts"));
    const std::string report =
        "\nthread 'flood::t1000_aborts' (TID) panicked at fixtures/runner/causes.cpp:L:C:\n"
        "flooded\n" +
        backtrace_note + "thread caused non-unwinding panic. aborting.\n";
    // EXPECT_TRUE on the comparison keeps a mismatch from printing both texts of over 100,000
    // lines. The two counts shown instead tell whether dump lines were lost or repeated, and
    // whether result lines of other tests got into the block.
    EXPECT_TRUE(block == dump + report) << count(block, "flood line ") << " dump lines, "
                                        << count(block, "test flood::") << " result lines inside";
    // The 3000 passes and the single failure together make up the whole selection, so a test lost
    // when the process ended would lower this count.
    EXPECT_EQ(count(r.out, " ... ok\n"), 3000u);
    EXPECT_EQ(count(r.out, "test flood::t1000_aborts ... FAILED\n"), 1u);
    EXPECT_NE(r.out.find("test result: FAILED. 3000 passed; 1 failed; "), std::string::npos);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// A child copy whose main does not answer the child invocation would run the whole table again
// and start children of its own; it stops instead. Tests run in process ignore the variable.
TEST(RunnerE2eTest, AChildThatDoesNotAnswerItsInvocationStops) {
    // The variable is set by hand to imitate a child started by the runner. Empty standard output
    // shows that the table was not run: not even the header appears.
    const ProgramRun r =
        run(CHILD_UNANSWERED_FIXTURE, {}, {{runner::env::invoke, "child::passes"}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: TESTRUN_INVOKE is set (to \"child::passes\"), so this process is a "
                     "child started to run that one test, but it did not answer: main must call "
                     "runner::answer_child_invocation before run_static_tests\n");
    EXPECT_EQ(r.status, 101);

    // The same variable in front of a fixture whose tests run in process changes nothing: the
    // selected test runs and the report is the usual one.
    const ProgramRun in_process = run(BASIC_FIXTURE, {"--exact", "checks::passes"},
                                      {{runner::env::invoke, "checks::passes"}});
    EXPECT_EQ(in_process.err, "");
    EXPECT_EQ(in_process.status, 0);
    EXPECT_NE(in_process.out.find("test checks::passes ... ok\n"), std::string::npos);
}

// Takes 62 seconds: the fixture's long test passes the 60-second warning time.
TEST(RunnerE2eSlowTest, ALongTestIsReportedAfterSixtySecondsWithTwoThreads) {
    // --ignored is needed to select this test. Its separate suite name allows a test filter to
    // leave out the minute it takes.
    const ProgramRun r = run(BASIC_FIXTURE, {"--ignored", "--exact", "long::runs_past_the_warning",
                                             "--test-threads", "2"});
    // The warning is a line of its own and changes no verdict: the test is still reported as ok,
    // counted once, and the status is 0.
    EXPECT_EQ(normalise(r.out), "\n"
                                "running 1 test\n"
                                "test long::runs_past_the_warning has been running for over 60 "
                                "seconds\n"
                                "test long::runs_past_the_warning ... ok\n"
                                "\n"
                                "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 14 "
                                "filtered out; finished in T.TTs\n"
                                "\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
