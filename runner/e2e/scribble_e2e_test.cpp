// Tests that write where they should not (through stale descriptors, from forked children, or
// forged frames and records in the worker's channel to its run), run as a user runs them: a test
// that corrupts the channel fails alone with that cause, every other test gets its own verdict,
// the run ends in time with status 101, and every report is whole, with nothing but the tests' own
// output in it. Scribbles that cannot reach the channel any more leave the run as it was.

#include "runner/e2e/e2e_support.h"
#include "runner/report/xmllint_check.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runner::e2e::block_of;
using runner::e2e::count;

struct Scribble {
    const char* test;
    // The cause its failure ends with; empty: the scribble no longer reaches the run, and the test
    // passes.
    std::string cause;
};

const std::string corrupted = "the test's process corrupted its channel to the run: ";

std::vector<Scribble> scribbles() {
    std::vector<Scribble> rows = {
        {"pipe::junk_to_events",
         corrupted + "a frame of 1634890867 bytes, which no frame is (the largest holds 16777216)"},
        // The forged outcome of a test that the run has not yet heard start.
        {"a_forge::completion",
         corrupted + "an outcome of test a_forge::completion, which was not running"},
        {"a_forge::end_of_plan",
         corrupted + "word that it ran its plan, with 1 of its tests without an outcome"},
    };
#ifndef _WIN32
    const std::vector<Scribble> posix = {
        {"ring::claims_past_its_end",
         corrupted + "the output ring's count of bytes written (2097164) is not within 1048576 "
                     "bytes after those read (0)"},
        {"ring::record_longer_than_written",
         corrupted + "a record of the output ring claims 268435456 bytes, and 12 are written"},
        {"ring::record_of_a_test_not_run",
         corrupted + "output of test number 123456, which it does not run"},
        {"ring::slot_of_a_test_not_run",
         corrupted + "its memory shows test number 123456 running, which it does not run"},
        // The worker keeps its channel where these writes do not reach it.
        {"stray::writes_to_low_descriptors", ""},
        {"fork::child_scribbles", ""},
    };
    rows.insert(rows.end(), posix.begin(), posix.end());
#endif
    return rows;
}

// The tests beside each scribbler, with the verdicts of their own.
const std::map<std::string, std::string> beside = {
    {"beside::fails", "FAILED"},
    {"beside::passes", "ok"},
    {"beside::passes_too", "ok"},
};

struct ScribbledRun {
    std::string out;
    std::optional<int> status;
};

// A run that could hang, given a minute.
ScribbledRun run_with_a_deadline(std::vector<std::string> args, const runner::e2e::Env& env) {
    platform::ProcessLaunch launch = platform::piped_launch(SCRIBBLERS_FIXTURE, std::move(args));
    launch.env = env;
    launch.env.emplace_back(runner::env::test_timeout, "30");
    const platform::ChildOutput r = platform::ChildProcess::start(launch).collect_until(
        std::chrono::steady_clock::now() + std::chrono::seconds(60));
    EXPECT_FALSE(r.ended_at_deadline) << r.out;
    return {r.out, r.exit_code};
}

TEST(RunnerScribbleE2eTest, AScribblerFailsAloneAndEveryOtherTestGetsItsOwnVerdict) {
    for (const Scribble& row : scribbles()) {
        const ScribbledRun r =
            run_with_a_deadline({"--test-threads", "4", "--exact", row.test, "beside::fails",
                                 "beside::passes", "beside::passes_too"},
                                {});
        const std::string verdict = row.cause.empty() ? "ok" : "FAILED";
        EXPECT_EQ(count(r.out, "\ntest " + std::string(row.test) + " ... " + verdict + "\n"), 1u)
            << row.test << "\n"
            << r.out;
        if (!row.cause.empty()) {
            EXPECT_EQ(block_of(r.out, row.test), "\n" + row.cause + "\n") << row.test;
        }
        for (const auto& [test, its_verdict] : beside)
            EXPECT_EQ(count(r.out, "\ntest " + test + " ... " + its_verdict + "\n"), 1u)
                << row.test << ": " << test << "\n"
                << r.out;
        const std::string result = row.cause.empty() ? "3 passed; 1 failed" : "2 passed; 2 failed";
        EXPECT_NE(r.out.find("\ntest result: FAILED. " + result + "; 0 ignored; "),
                  std::string::npos)
            << row.test << "\n"
            << r.out;
        EXPECT_EQ(block_of(r.out, "beside::fails").rfind("a failing test's own line\n", 0), 0u)
            << row.test;
        EXPECT_EQ(r.out.find("forged line"), std::string::npos) << row.test;
        EXPECT_EQ(r.status, 101) << row.test;
    }
}

// The JSON stream on the console and the JUnit file beside it: every line parses, each test ends
// once, and neither holds anything but the tests' own output.
TEST(RunnerScribbleE2eTest, TheReportsOfAScribbledRunAreWholeAndHoldNoForgedLine) {
    const platform::TempDir dir = platform::TempDir::create("scribble_e2e");
    const std::string xml = dir.path() + "/report.xml";
    for (const Scribble& row : scribbles()) {
        const ScribbledRun r = run_with_a_deadline(
            {"-Z", "unstable-options", "--format", "json", "--test-threads", "4", "--exact",
             row.test, "beside::fails", "beside::passes", "beside::passes_too"},
            {{runner::env::bootstrap, "1"}, {"XML_OUTPUT_FILE", xml}});
        std::map<std::string, std::string> events;
        nlohmann::json summary;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            nlohmann::json event;
            ASSERT_NO_THROW(event = nlohmann::json::parse(line)) << row.test << ": " << line;
            if (event["type"] == "test" && event["event"] != "started") {
                EXPECT_EQ(events.count(event["name"]), 0u) << row.test << ": " << line;
                events[event["name"]] = event["event"];
            } else if (event["type"] == "suite" && event["event"] != "started") {
                summary = event;
            }
        }
        EXPECT_EQ(events[row.test], row.cause.empty() ? "ok" : "failed") << row.test;
        for (const auto& [test, verdict] : beside)
            EXPECT_EQ(events[test], verdict == "ok" ? "ok" : "failed") << row.test << ": " << test;
        EXPECT_EQ(summary["passed"], row.cause.empty() ? 3 : 2) << row.test;
        EXPECT_EQ(r.out.find("forged line"), std::string::npos) << row.test;
        EXPECT_EQ(r.status, 101) << row.test;

        const std::optional<std::string> report = platform::read_file(xml, 1 << 20);
        ASSERT_TRUE(report) << row.test;
        runner::testing::Xmllint xmllint;
        xmllint.check(*report);
        EXPECT_NE(report->find("failures=\"" + std::string(row.cause.empty() ? "1" : "2") +
                               "\" tests=\"4\" skipped=\"0\" >"),
                  std::string::npos)
            << row.test << "\n"
            << *report;
        EXPECT_LT(report->size(), 8192u) << row.test;
        EXPECT_EQ(report->find("forged line"), std::string::npos) << row.test;
    }
}

} // namespace
