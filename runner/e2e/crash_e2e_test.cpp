// Tests that end their process, run as a user runs them: each way of ending fails that test alone,
// with its cause and everything it printed; the tests running beside it get the verdicts of their
// own runs; every other test runs; every report is whole and well-formed; the exit status is 101.
// A test that runs past the time limit fails the same way, and the reports for build systems
// (XML_OUTPUT_FILE, TEST_PREMATURE_EXIT_FILE) hold whatever the tests do.

#include "runner/e2e/e2e_support.h"
#include "runner/report/xmllint_check.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#ifndef _WIN32
#include <csignal>
#endif
#include <cstdlib> // _UCRT, where the runtime is the universal one
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using runner::e2e::block_of;
using runner::e2e::count;
using runner::e2e::Env;
using runner::e2e::normalise;
using runner::e2e::ProgramRun;
using runner::e2e::run;

const Env unstable_options = {{runner::env::bootstrap, "1"}};

// The cause lines name the thread by its system id.
std::string normalise_causes(const std::string& text) {
    return std::regex_replace(normalise(text), std::regex(R"(' \([0-9]+\) (killed|called|ended))"),
                              "' (TID) $1");
}

struct Kind {
    const char* test;
    std::string cause; // the last line of the test's block
};

// What each test of the fixture that ends its process leaves as its cause.
std::vector<Kind> ending_kinds() {
    const std::string thread = "thread 'crash::";
    // The exception's text, from the terminate handler of the thread that had no test.
    const std::string std_thread_throws = "thread '<unnamed>' (TID) ended the process: "
                                          "std::terminate called with an active exception: "
                                          "thrown on a std::thread";
#ifdef _WIN32
    return {
        {"crash::abort", thread + "abort' (TID) killed by signal 22 (SIGABRT)"},
        {"crash::divide_by_zero", thread + "divide_by_zero' (TID) ended by exception 0xC0000094 "
                                           "(EXCEPTION_INT_DIVIDE_BY_ZERO)"},
        {"crash::exit_0", thread + "exit_0' (TID) called exit(0) inside the test"},
        {"crash::exit_3", thread + "exit_3' (TID) called exit(3) inside the test"},
        {"crash::exit_process", "the test's process exited with status 6"},
        {"crash::killed", "the test's process exited with status 7"},
        {"crash::null_write",
         thread + "null_write' (TID) ended by exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"},
#ifdef _UCRT
        {"crash::quick_exit", thread + "quick_exit' (TID) called quick_exit(4) inside the test"},
#endif
        {"crash::stack_overflow",
         thread + "stack_overflow' (TID) ended by exception 0xC00000FD (EXCEPTION_STACK_OVERFLOW)"},
        {"crash::std_thread_throws", std_thread_throws},
        {"crash::underscore_exit", "the test's process exited with status 5"},
    };
#else
    // AddressSanitizer reports a fault itself, on standard error, and ends the process with 1.
#ifdef __SANITIZE_ADDRESS__
    const std::string sanitized = "the test's process exited with status 1";
    const std::string null_write = sanitized;
    const std::string divide_by_zero = sanitized;
#else
    const std::string null_write = thread + "null_write' (TID) killed by signal 11 (SIGSEGV)";
    const std::string divide_by_zero = thread + "divide_by_zero' (TID) killed by signal 8 (SIGFPE)";
#endif
    return {
        {"crash::abort", thread + "abort' (TID) killed by signal 6 (SIGABRT)"},
        {"crash::divide_by_zero", divide_by_zero},
        {"crash::exit_0", thread + "exit_0' (TID) called exit(0) inside the test"},
        {"crash::exit_3", thread + "exit_3' (TID) called exit(3) inside the test"},
        {"crash::killed", "the test's process was killed by signal 9 (SIGKILL)"},
        {"crash::null_write", null_write},
        {"crash::quick_exit", thread + "quick_exit' (TID) called quick_exit(4) inside the test"},
        {"crash::stack_overflow", thread + "stack_overflow' (TID) killed by signal 11 (SIGSEGV)"},
        {"crash::std_thread_throws", std_thread_throws},
        {"crash::underscore_exit", "the test's process exited with status 5"},
    };
#endif
}

std::string expected_block(const Kind& kind) {
    return "printed before the end\n\n" + kind.cause + "\n";
}

// In a run of many, a test that calls exit or quick_exit may have another test's crash or _Exit end
// the process before the exit's own end, which carries the status: the status is then told only
// where the C runtime hands it to the exit handlers (glibc's exit).
bool same_block(const std::string& actual, const Kind& kind) {
    if (actual == expected_block(kind))
        return true;
    const std::regex status(R"(called (exit|quick_exit)\([0-9]+\) inside)");
    return std::regex_replace(expected_block(kind), status, "called $1 inside") == actual;
}

// The tests of the fixture that end as tests do, with their verdicts in a whole run.
const std::map<std::string, std::string> other_verdicts = {
    {"beside::a_sleeps_then_passes", "ok"},
    {"beside::b_sleeps_then_passes", "ok"},
    {"beside::c_sleeps_then_passes", "ok"},
    {"plain::fails", "FAILED"},
    {"plain::passes", "ok"},
    {"plain::worker_fails_unchecked", "FAILED"},
};

TEST(RunnerCrashE2eTest, EachWayOfEndingTheProcessFailsThatTestWithItsCauseAndOutput) {
    for (const Kind& kind : ending_kinds()) {
        const ProgramRun r = run(CRASHES_FIXTURE, {"--exact", kind.test, "--test-threads", "1"});
        EXPECT_NE(r.out.find("\ntest " + std::string(kind.test) + " ... FAILED\n"),
                  std::string::npos)
            << kind.test << "\n"
            << r.out;
        EXPECT_EQ(normalise_causes(block_of(r.out, kind.test)), expected_block(kind)) << kind.test;
        EXPECT_NE(r.out.find("\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; "),
                  std::string::npos)
            << kind.test;
        EXPECT_EQ(r.status, 101) << kind.test;
    }
}

// Everything in one run on four threads: the tests that end their process do so while others
// are running, which then run again. (Output that no capture takes could land inside a report
// line: the test that prints with printf is left out.)
TEST(RunnerCrashE2eTest, InAWholeRunEveryTestGetsItsOwnVerdictAndTheReportIsWhole) {
    const ProgramRun r =
        run(CRASHES_FIXTURE, {"--test-threads", "4", "--skip", "printf", "--show-output"});
    const std::string out = normalise_causes(r.out);
    for (const Kind& kind : ending_kinds()) {
        EXPECT_EQ(count(out, "\ntest " + std::string(kind.test) + " ... FAILED\n"), 1u)
            << kind.test;
        EXPECT_PRED2(same_block, block_of(out, kind.test), kind) << kind.test;
    }
    for (const auto& [test, verdict] : other_verdicts)
        EXPECT_EQ(count(out, "\ntest " + test + " ... " + verdict + "\n"), 1u) << test;
    // Cut short while another test ended the process, each ran again: its output is its last
    // run's, once.
    for (const char* test : {"beside::a_sleeps_then_passes", "beside::b_sleeps_then_passes",
                             "beside::c_sleeps_then_passes"})
        EXPECT_EQ(block_of(out, test), "this run's own output\n") << test;
    // A worker's failure is the test's, though the test never looked at join().
    EXPECT_NE(block_of(out, "plain::worker_fails_unchecked")
                  .find("assertion `left == right` failed: the worker's check\n"),
              std::string::npos);
    const std::size_t endings = ending_kinds().size();
    EXPECT_NE(out.find("\ntest result: FAILED. 4 passed; " + std::to_string(endings + 2) +
                       " failed; 1 ignored; 0 measured; 1 filtered out; finished in "),
              std::string::npos)
        << out;
    EXPECT_EQ(r.status, 101);
}

// The terse report of the same run: a line for each failure, and the failures section.
TEST(RunnerCrashE2eTest, TheTerseReportOfAWholeRunIsWhole) {
    const ProgramRun r = run(CRASHES_FIXTURE, {"-q", "--test-threads", "4", "--skip", "printf"});
    const std::string out = normalise_causes(r.out);
    for (const Kind& kind : ending_kinds()) {
        EXPECT_EQ(count(out, std::string(kind.test) + " --- FAILED\n"), 1u) << kind.test;
        EXPECT_PRED2(same_block, block_of(out, kind.test), kind) << kind.test;
    }
    EXPECT_NE(out.find("\ntest result: FAILED. 4 passed; " +
                       std::to_string(ending_kinds().size() + 2) + " failed; 1 ignored; "),
              std::string::npos)
        << out;
    EXPECT_EQ(r.status, 101);
}

// ThreadSanitizer's runtime writes a file of its own at start-up, which the limit forbids.
#if !defined(_WIN32) && !defined(__SANITIZE_THREAD__)
// Where no memory can be shared with the worker (here a limit on file sizes forbids it), the
// worker tells the run of every start and every piece of output in frames: the verdicts are the
// same.
TEST(RunnerCrashE2eTest, WithoutSharedMemoryEveryTestGetsTheSameVerdict) {
    const ProgramRun r = run("/bin/sh", {"-c", "ulimit -f 0 && exec \"$0\" \"$@\"", CRASHES_FIXTURE,
                                         "--test-threads", "4", "--skip", "printf"});
    const std::string out = normalise_causes(r.out);
    for (const Kind& kind : ending_kinds())
        EXPECT_PRED2(same_block, block_of(out, kind.test), kind) << kind.test;
    for (const auto& [test, verdict] : other_verdicts)
        EXPECT_EQ(count(out, "\ntest " + test + " ... " + verdict + "\n"), 1u) << test;
    EXPECT_NE(out.find("\ntest result: FAILED. 4 passed; " +
                       std::to_string(ending_kinds().size() + 2) + " failed; 1 ignored; "),
              std::string::npos)
        << out;
    EXPECT_EQ(r.status, 101);
}
#endif

TEST(RunnerCrashE2eTest, TheJsonStreamIsWholeAndEachTestStartsAndEndsOnce) {
    const ProgramRun r = run(
        CRASHES_FIXTURE,
        {"-Z", "unstable-options", "--format", "json", "--test-threads", "4", "--skip", "printf"},
        unstable_options);
    std::map<std::string, int> started;
    std::map<std::string, nlohmann::json> results;
    nlohmann::json summary;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line); // throws for a broken line
        if (event["type"] == "test" && event["event"] == "started")
            ++started[event["name"]];
        else if (event["type"] == "test")
            results[event["name"]] = event;
        else if (event["type"] == "suite" && event["event"] != "started")
            summary = event;
    }
    for (const Kind& kind : ending_kinds()) {
        EXPECT_EQ(started[kind.test], 1) << kind.test;
        EXPECT_EQ(results[kind.test]["event"], "failed") << kind.test;
        EXPECT_PRED2(same_block, normalise_causes(results[kind.test]["stdout"].get<std::string>()),
                     kind)
            << kind.test;
    }
    for (const auto& [test, verdict] : other_verdicts) {
        EXPECT_EQ(started[test], 1) << test;
        EXPECT_EQ(results[test]["event"], verdict == "ok" ? "ok" : "failed") << test;
    }
    EXPECT_EQ(summary["event"], "failed");
    EXPECT_EQ(summary["passed"], 4);
    EXPECT_EQ(summary["failed"], ending_kinds().size() + 2);
    EXPECT_EQ(summary["ignored"], 1);
    EXPECT_EQ(summary["filtered_out"], 1);
    EXPECT_EQ(r.status, 101);
}

TEST(RunnerCrashE2eTest, TheJunitDocumentIsWholeAndWellFormed) {
    const ProgramRun r = run(
        CRASHES_FIXTURE,
        {"-Z", "unstable-options", "--format", "junit", "--test-threads", "4", "--skip", "printf"},
        unstable_options);
    runner::testing::Xmllint xmllint;
    xmllint.check(r.out);
    const std::size_t endings = ending_kinds().size();
    EXPECT_NE(r.out.find("failures=\"" + std::to_string(endings + 2) + "\" tests=\"" +
                         std::to_string(endings + 7) + "\" skipped=\"1\" >"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(count(r.out, "<testcase "), endings + 6);
    // The exit's status as same_block allows it.
    EXPECT_TRUE(std::regex_search(
        normalise_causes(r.out),
        std::regex(R"(<testcase classname="crash" name="exit_0" time="0"><failure )"
                   R"(type="assert"/><system-out><!\[CDATA\[printed before the end\]\]>&#xA;)"
                   R"(&#xA;<!\[CDATA\[thread 'crash::exit_0' \(TID\) called exit(\(0\))? inside )"
                   R"(the test\]\]>&#xA;<!\[CDATA\[\]\]></system-out></testcase>)")))
        << r.out;
    EXPECT_EQ(r.status, 101);
}

// TESTRUN_TEST_TIMEOUT ends a test that runs on; what it printed stays; the run goes on.
TEST(RunnerCrashE2eTest, ATestStillRunningAtTheTimeLimitFailsAsTimedOutAndTheRunGoesOn) {
    const ProgramRun r =
        run(CRASHES_FIXTURE,
            {"--include-ignored", "--test-threads", "2", "hang::", "beside::a", "plain::passes"},
            {{runner::env::test_timeout, "1"}});
    EXPECT_EQ(block_of(r.out, "hang::forever"), "printed before the end\n\ntimed out after 1 s\n");
    EXPECT_EQ(count(r.out, "\ntest hang::forever ... FAILED\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "\ntest beside::a_sleeps_then_passes ... ok\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "\ntest plain::passes ... ok\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("test result: FAILED. 2 passed; 1 failed; "), std::string::npos);
    EXPECT_EQ(r.status, 101);
}

TEST(RunnerCrashE2eTest, ATimeLimitThatIsNoWholeNumberOfSecondsEndsTheProgram) {
    for (const char* value : {"", "0", "-1", "1.5", " 2", "2s", "99999999999999999999"}) {
        const ProgramRun r =
            run(CRASHES_FIXTURE, {"plain::passes"}, {{runner::env::test_timeout, value}});
        EXPECT_EQ(r.out, "") << value;
        EXPECT_EQ(r.err, "error: TESTRUN_TEST_TIMEOUT is `" + std::string(value) +
                             "`, should be a positive whole number of seconds\n");
        EXPECT_EQ(r.status, 101) << value;
    }
}

// The JUnit report for a build system, whole and well-formed whatever the tests print on the
// console and whatever the console's format.
TEST(RunnerCrashE2eTest, TheXmlOutputFileHoldsAWholeReportWhateverTheTestsPrint) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const std::string path = dir.path() + "/report.xml";
    for (const char* format : {"json", "pretty"}) {
        const ProgramRun r = run(CRASHES_FIXTURE,
                                 {"-Z", "unstable-options", "--format", format, "--test-threads",
                                  "4", "plain::", "crash::exit_0"},
                                 {{runner::env::bootstrap, "1"}, {"XML_OUTPUT_FILE", path}});
        // Beside a report that a program reads, it goes to standard error.
        const std::string& console = std::string(format) == "json" ? r.err : r.out;
        EXPECT_NE(console.find("printf output <?xml ]]> & \"\n"), std::string::npos) << format;
        const std::optional<std::string> report = platform::read_file(path, 1 << 20);
        ASSERT_TRUE(report) << format;
        runner::testing::Xmllint xmllint;
        xmllint.check(*report);
        EXPECT_EQ(report->rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><testsuites>", 0), 0u);
        EXPECT_NE(report->find("failures=\"3\" tests=\"5\" skipped=\"0\" >"), std::string::npos)
            << *report;
        EXPECT_NE(report->find("<testcase classname=\"plain\" name=\"prints_with_printf\""),
                  std::string::npos);
        EXPECT_EQ(r.status, 101) << format;
    }
}

// What a test prints past the capture (printf, a child process) goes to standard error beside a
// report that a program reads, and to the console as before beside one that a person reads.
TEST(RunnerCrashE2eTest, APrintfInATestNeverEntersAMachineReadableReport) {
    const std::string printed = "printf output <?xml ]]> & \"\n";
    for (const char* format : {"json", "junit"}) {
        const ProgramRun r =
            run(CRASHES_FIXTURE,
                {"-Z", "unstable-options", "--format", format, "--test-threads", "4", "plain::"},
                unstable_options);
        EXPECT_EQ(r.out.find("printf output"), std::string::npos) << format << "\n" << r.out;
        EXPECT_NE(r.err.find(printed), std::string::npos) << format << "\n" << r.err;
        if (std::string(format) == "junit") {
            runner::testing::Xmllint xmllint;
            xmllint.check(r.out);
        } else {
            std::istringstream lines(r.out);
            for (std::string line; std::getline(lines, line);)
                EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        }
        EXPECT_EQ(r.status, 101) << format;
    }
    for (const char* format : {"pretty", "terse"}) {
        const ProgramRun r =
            run(CRASHES_FIXTURE, {"--format", format, "--test-threads", "1", "plain::prints"});
        EXPECT_NE(r.out.find(printed), std::string::npos) << format << "\n" << r.out;
        EXPECT_EQ(r.err, "") << format;
    }
}

bool exists(const std::string& path) {
    return platform::file_type(path) != platform::FileType::NotFound;
}

// The file exists while the run lasts, and a run that ends, however its tests end, removes it.
TEST(RunnerCrashE2eTest, ThePrematureExitFileLastsAsLongAsTheRun) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const std::string marker = dir.path() + "/running";
    platform::ProcessLaunch launch =
        platform::quiet_launch(CRASHES_FIXTURE, {"--include-ignored", "hang::", "crash::exit_0"});
    launch.env = {{runner::env::test_timeout, "2"}, {"TEST_PREMATURE_EXIT_FILE", marker}};
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    bool seen = false;
    for (int look = 0; look < 100 && !seen && !child.has_ended(); ++look) {
        seen = exists(marker);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(seen);
    EXPECT_EQ(child.wait(), 101);
    EXPECT_FALSE(exists(marker));
}

// A run that stops because its console went away (the reader closed the pipe after the first
// test's line) still leaves its caller's files whole: the JUnit report of what ran, the log of
// it, no temporary file; and the marker of a run that did not end stays.
TEST(RunnerCrashE2eTest, ARunStoppedByItsConsoleLeavesWholeFilesAndItsMarker) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const std::string xml = dir.path() + "/report.xml";
    const std::string log = dir.path() + "/run.log";
    const std::string marker = dir.path() + "/running";
    platform::ProcessLaunch launch = platform::piped_launch(
        CRASHES_FIXTURE, {"--test-threads", "1", "beside::", "--logfile", log});
    launch.env = {{"XML_OUTPUT_FILE", xml}, {"TEST_PREMATURE_EXIT_FILE", marker}};
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    std::unique_ptr<platform::ReadPipe> out = child.take_stdout();
    std::string seen;
    char buffer[4096];
    while (seen.find("test beside::a_sleeps_then_passes ... ok\n") == std::string::npos) {
        const std::size_t got = out->read(buffer, sizeof buffer);
        ASSERT_NE(got, 0u) << seen;
        seen.append(buffer, got);
    }
    out.reset(); // the reader goes away while the second test runs
    const std::string err = child.take_stderr()->read_all();
    EXPECT_EQ(child.wait(), 101);
    EXPECT_NE(err.find("error: io error when listing tests: "), std::string::npos) << err;
    const std::optional<std::string> report = platform::read_file(xml, 1 << 20);
    ASSERT_TRUE(report);
    runner::testing::Xmllint xmllint;
    xmllint.check(*report);
    EXPECT_NE(report->find("<testcase classname=\"beside\" name=\"a_sleeps_then_passes\""),
              std::string::npos)
        << *report;
    EXPECT_EQ(
        platform::read_file(log, 1000).value_or("").rfind("ok beside::a_sleeps_then_passes", 0),
        0u);
    EXPECT_TRUE(exists(marker));
    std::vector<std::string> names;
    platform::list_directory(dir.path(),
                             [&](const platform::DirEntry& entry) { names.push_back(entry.name); });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"report.xml", "run.log", "running"}));
}

#ifndef _WIN32
// SIGTERM (as Ctrl-C's SIGINT) to a run ends its worker, with the test that would run for ever:
// the run says what it can (the reports of what ran, the JUnit one saying it was cut short) and
// ends with the shell's status for the signal, its marker left behind as a run's that did not end.
TEST(RunnerCrashE2eTest, ATerminatedRunEndsItsWorkerAndLeavesWholeReports) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const std::string xml = dir.path() + "/report.xml";
    const std::string marker = dir.path() + "/running";
    platform::ProcessLaunch launch = platform::piped_launch(
        CRASHES_FIXTURE, {"--include-ignored", "--test-threads", "2", "hang::", "plain::passes"});
    launch.env = {{"XML_OUTPUT_FILE", xml}, {"TEST_PREMATURE_EXIT_FILE", marker}};
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    std::unique_ptr<platform::ReadPipe> out = child.take_stdout();
    std::string seen;
    char buffer[4096];
    while (seen.find("test plain::passes ... ok\n") == std::string::npos) {
        const std::size_t got = out->read(buffer, sizeof buffer);
        ASSERT_NE(got, 0u) << seen;
        seen.append(buffer, got);
    }
    ::kill(static_cast<pid_t>(child.pid()), SIGTERM);
    // The worker, which holds standard output too, is gone when the pipe ends.
    for (std::size_t got; (got = out->read(buffer, sizeof buffer)) != 0;)
        seen.append(buffer, got);
    const std::string err = child.take_stderr()->read_all();
    EXPECT_EQ(child.wait(), 143);
    EXPECT_EQ(err, "error: the run was interrupted (signal 15): the tests it was running and those "
                   "after have no verdict\n");
    EXPECT_NE(seen.find("\ntest result: ok. 1 passed; "), std::string::npos) << seen;
    const std::optional<std::string> report = platform::read_file(xml, 1 << 20);
    ASSERT_TRUE(report);
    runner::testing::Xmllint xmllint;
    xmllint.check(*report);
    EXPECT_NE(report->find("<system-err><![CDATA[the run was interrupted (signal 15)"),
              std::string::npos)
        << *report;
    EXPECT_TRUE(exists(marker));
    std::vector<std::string> names;
    platform::list_directory(dir.path(),
                             [&](const platform::DirEntry& entry) { names.push_back(entry.name); });
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"report.xml", "running"}));
}
#endif

// The cause of a fault on a thread of no test, as each build reports it.
std::string fault_of_a_thread_of_no_test() {
#if defined(_WIN32)
    return "thread '<unnamed>' (TID) ended by exception 0xC0000005 (EXCEPTION_ACCESS_VIOLATION), "
           "on a thread of no test";
#elif defined(__SANITIZE_ADDRESS__)
    return "it exited with status 1"; // AddressSanitizer's own report, and no words
#else
    return "thread '<unnamed>' (TID) killed by signal 11 (SIGSEGV), on a thread of no test";
#endif
}

// A thread that a passed test left behind faults while another test runs: no test is blamed; the
// tests running then (the other, and the first when its end was not yet told) run again and pass;
// the end is said after the report, and the run fails.
TEST(RunnerCrashE2eTest, AThreadThatAPassedTestLeftBehindEndsTheWorkerAndNoTestIsBlamed) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const ProgramRun r =
        run(CRASH_CORNERS_FIXTURE,
            {"--test-threads", "2", "beside::", "corner::leaves_a_crashing_thread"},
            {{"CORNER_DIR", dir.path()}});
    EXPECT_EQ(count(r.out, "\ntest corner::leaves_a_crashing_thread ... ok\n"), 1u) << r.out;
    EXPECT_EQ(count(r.out, "\ntest beside::runs_while_the_thread_crashes ... ok\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("\ntest result: ok. 2 passed; 0 failed; "), std::string::npos) << r.out;
    // (The sanitizers' report of the fault comes first.)
    const std::string err = normalise_causes(r.err);
    const std::string line = err.substr(err.rfind("\nerror: ") + 1);
    EXPECT_EQ(line.rfind("error: a worker copy of the program ended with no test to blame: " +
                             fault_of_a_thread_of_no_test() +
                             "; the tests running then ran again: ",
                         0),
              0u)
        << line;
    EXPECT_NE(line.find(" beside::runs_while_the_thread_crashes"), std::string::npos) << line;
    EXPECT_EQ(count(err, "error: a worker copy"), 1u) << err;
    EXPECT_EQ(r.status, 101);
}

#ifndef _WIN32
// A run that could hang for ever, given half a minute.
platform::ChildOutput run_for_at_most_30_s(std::vector<std::string> args, const Env& env) {
    platform::ProcessLaunch launch = platform::piped_launch(CRASH_CORNERS_FIXTURE, std::move(args));
    launch.env = env;
    return platform::ChildProcess::start(launch).collect_until(std::chrono::steady_clock::now() +
                                                               std::chrono::seconds(30));
}

// A child that the test forked and left running holds what the fork gave it, the worker's pipes to
// the run among them: the run ends all the same, while the child still runs.
TEST(RunnerCrashE2eTest, AForkedChildThatOutlivesItsTestKeepsTheRunWaitingForNothing) {
    const platform::TempDir dir = platform::TempDir::create("crash_e2e");
    const ProgramRun r = run(CRASH_CORNERS_FIXTURE, {"corner::forks_a_lingering_child"},
                             {{"CORNER_DIR", dir.path()}});
    EXPECT_FALSE(exists(dir.path() + "/child_ended")) << "the run ended after the child it forked";
    platform::write_file(dir.path() + "/go", "");
    EXPECT_EQ(count(r.out, "\ntest corner::forks_a_lingering_child ... ok\n"), 1u) << r.out;
    EXPECT_EQ(r.status, 0);
    // Gone before its directory is.
    for (int look = 0; look < 500 && !exists(dir.path() + "/child_ended"); ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// pthread_exit on a test's thread or on a thread it started through spawn_thread: the thread
// ends without returning, and the test fails with the cause, the run goes on.
TEST(RunnerCrashE2eTest, AThreadOfATestThatEndsWithoutReturningFailsTheTest) {
    const ProgramRun r =
        run(CRASH_CORNERS_FIXTURE, {"--test-threads", "2", "corner::exits_its_thread",
                                    "corner::a_worker_exits_its_thread", "plain::passes"});
    const std::string how = "' (TID) ended by pthread_exit or a cancellation inside the test\n";
    EXPECT_EQ(normalise_causes(block_of(r.out, "corner::exits_its_thread")),
              "printed before the end\n\nthread 'corner::exits_its_thread" + how);
    EXPECT_EQ(normalise_causes(block_of(r.out, "corner::a_worker_exits_its_thread")),
              "the worker runs\n\nthread 'worker" + how);
    EXPECT_NE(r.out.find("\ntest result: FAILED. 1 passed; 2 failed; "), std::string::npos)
        << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// A test that stops its whole process stops the threads that tell the run of its start too; the
// time limit ends it all the same, from what the worker's memory shows.
TEST(RunnerCrashE2eTest, AWorkerThatATestStoppedEndsAtTheTimeLimit) {
    const platform::ChildOutput r = run_for_at_most_30_s({"--ignored", "corner::stops_its_process"},
                                                         {{runner::env::test_timeout, "1"}});
    ASSERT_FALSE(r.ended_at_deadline) << r.out;
    EXPECT_EQ(block_of(r.out, "corner::stops_its_process"),
              "printed before the stop\n\ntimed out after 1 s\n");
    EXPECT_NE(r.out.find("\ntest result: FAILED. 0 passed; 1 failed; "), std::string::npos);
    EXPECT_EQ(r.exit_code, 101);
}
#endif

// Tests built to end their process run in child processes, which already survive their ends: a
// signal is named as the cause, a report still arrives when the test closed its standard error,
// and the time limit ends a child that runs on.
TEST(RunnerCrashE2eTest, InTheChildProcessModeCausesAreNamedAndTheTimeLimitHolds) {
    const ProgramRun r = run(CHILD_CRASHES_FIXTURE, {"--test-threads", "1"});
    const std::string report_block =
        normalise(block_of(r.out, "child_crash::closes_stderr_then_fails"));
    EXPECT_EQ(report_block, "---- child_crash::closes_stderr_then_fails stderr ----\n"
                            "the last line on standard error\n"
                            "\nthread 'child_crash::closes_stderr_then_fails' (TID) panicked at "
                            "fixtures/runner/child_crashes.cpp:L:C:\n"
                            "failed after closing standard error\n" +
                                runner::e2e::backtrace_note +
                                "note: got unexpected return code 101");
#if defined(_WIN32)
    EXPECT_EQ(block_of(r.out, "child_crash::null_write"),
              "printed before the end\n---- child_crash::null_write stderr ----\n"
              "note: got unexpected return code -1073741819");
#elif defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers report the fault themselves, and end the child with a status of theirs.
    EXPECT_NE(r.out.find("test child_crash::null_write ... FAILED\n"), std::string::npos);
#else
    EXPECT_EQ(block_of(r.out, "child_crash::null_write"),
              "printed before the end\n---- child_crash::null_write stderr ----\n"
              "\nthe test's process was killed by signal 11 (SIGSEGV)\n");
#endif
    EXPECT_EQ(r.status, 101);

    const ProgramRun timed = run(CHILD_CRASHES_FIXTURE, {"--ignored", "--test-threads", "1"},
                                 {{runner::env::test_timeout, "1"}});
    EXPECT_EQ(block_of(timed.out, "child_crash::hangs"),
              "printed before the end\n---- child_crash::hangs stderr ----\n"
              "\ntimed out after 1 s\n");
    EXPECT_NE(timed.out.find("\ntest result: FAILED. 0 passed; 1 failed; "), std::string::npos);
    EXPECT_EQ(timed.status, 101);
}

} // namespace
