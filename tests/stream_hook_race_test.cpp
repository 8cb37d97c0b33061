// The race executable run as a user runs it: against the real tool, and against a stand-in tool
// that misbehaves in the ways STANDIN_MODE chooses. Each run's whole standard output and exit
// status are compared, with the parts that change from run to run (thread id, race token, run
// time, source line) normalised.
#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* test_name = "stream_and_hook_check_deliver_exactly_once";

struct RaceRun {
    std::string out;
    std::optional<int> exit_code;
    std::string record; // what the stand-in wrote about its launches
};

RaceRun run_race(const char* program, const std::string& mode,
                 const std::vector<std::pair<std::string, std::string>>& extra_env = {}) {
    const platform::TempDir scratch = platform::TempDir::create("race_fault_test");
    const std::string record =
        platform::path_text(fs::path(platform::u8path(scratch.path())) / "record.txt");
    platform::ProcessLaunch launch = platform::piped_launch(program);
    launch.env = {{"STANDIN_MODE", mode}, {"STANDIN_RECORD", record}};
    launch.env.insert(launch.env.end(), extra_env.begin(), extra_env.end());
    platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    std::ifstream in(platform::u8path(record), std::ios::binary);
    return {output.out,
            output.exit_code,
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

std::string normalise(std::string text) {
    text = std::regex_replace(text, std::regex("RACE_TOKEN_body_[0-9]+_[0-9]+"), "RACE_TOKEN");
    text = std::regex_replace(text, std::regex("' \\([0-9]+\\) panicked at tests.stream_hook_race"),
                              "' (TID) panicked at tests/stream_hook_race");
    text = std::regex_replace(text, std::regex("stream_hook_race\\.cpp:[0-9]+:[0-9]+:"),
                              "stream_hook_race.cpp:L:C:");
    text = std::regex_replace(text, std::regex("finished in [0-9]+\\.[0-9]{2}s"), "finished in Ts");
    return text;
}

std::string passed_report() {
    return std::string("\nrunning 1 test\ntest ") + test_name +
           " ... ok\n\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered "
           "out; finished in Ts\n\n";
}

// The report of the one test failing with `message` at a check of the scenario.
std::string failed_report(const std::string& message) {
    return std::string("\nrunning 1 test\ntest ") + test_name +
           " ... FAILED\n\nfailures:\n\n---- " + test_name + " stdout ----\n\nthread '" +
           test_name + "' (TID) panicked at tests/stream_hook_race.cpp:L:C:\n" + message +
           "\nnote: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n"
           "\n\nfailures:\n    " +
           test_name +
           "\n\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; "
           "finished in Ts\n\n";
}

std::string invariant(int stream_count, int hook_count, const std::string& stream,
                      const std::string& hook) {
    const int total = stream_count + hook_count;
    return "assertion `left == right` failed: exactly-once invariant violated: stream_count=" +
           std::to_string(stream_count) + " hook_count=" + std::to_string(hook_count) +
           " (expected total=1)\nstream stdout: " + stream + "\nhook stdout: " + hook +
           "\n  left: " + std::to_string(total) + "\n right: 1";
}

// Every isolated home that a launch saw is gone after the run; the listener saw one, unless it may
// not have started at all.
void expect_homes_removed(const std::string& record, bool listener_surely_started) {
    std::istringstream lines(record);
    int homes = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" HOME=");
        if (at == std::string::npos || line.compare(0, 4, "poll") != 0)
            continue;
        ++homes;
        const std::string home = line.substr(at + 6);
        EXPECT_FALSE(fs::exists(platform::u8path(home))) << home;
    }
    if (listener_surely_started)
        EXPECT_EQ(homes, 1) << record;
    else
        EXPECT_LE(homes, 1) << record;
}

struct FaultCase {
    const char* mode;
    int exit_code;
    std::string report; // normalised
    bool hook_check_runs = true;
    // The race gives up on a listener without info.json 500 ms after its launch, and under Wine on
    // a busy machine the process may not have run by then.
    bool listener_surely_started = true;
};

class RaceAgainstStandIn : public testing::TestWithParam<FaultCase> {};

TEST_P(RaceAgainstStandIn, ReportsAsExpected) {
    const FaultCase& c = GetParam();
    const RaceRun run = run_race(RACE_STANDIN, c.mode);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(normalise(run.out), c.report);
    EXPECT_EQ(run.record.find("hook-check stdin=") != std::string::npos, c.hook_check_runs)
        << run.record;
    expect_homes_removed(run.record, c.listener_surely_started);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RaceAgainstStandIn,
    testing::Values(
        FaultCase{"hook_only", 0, passed_report()}, FaultCase{"stream_only", 0, passed_report()},
        FaultCase{"late_stream", 0, passed_report()}, FaultCase{"ignore_stop", 0, passed_report()},
        FaultCase{"neither", 101, failed_report(invariant(0, 0, "", ""))},
        FaultCase{"both", 101, failed_report(invariant(1, 1, "RACE_TOKEN\n", "RACE_TOKEN\n"))},
        FaultCase{"twice_on_line", 101,
                  failed_report(invariant(2, 0, "RACE_TOKEN RACE_TOKEN\n", ""))},
        FaultCase{"crlf_both", 101,
                  failed_report(invariant(1, 1, "hello\nRACE_TOKEN\n", "RACE_TOKEN\n"))},
        FaultCase{"bad_utf8", 101, failed_report(invariant(0, 0, "", ""))},
        FaultCase{"no_info", 101, failed_report("info.json missing: No such file or directory"),
                  false, false},
        FaultCase{"session_number", 101, failed_report("session_id field missing"), false},
        FaultCase{"send_exit2", 101,
                  failed_report("assertion `left == right` failed: send must exit 0; stderr: "
                                "send refused by the stand-in\n\n  left: 2\n right: 0"),
                  false},
        FaultCase{"hook_exit1", 101,
                  failed_report("assertion `left == right` failed: hook-check must always exit "
                                "0\n  left: 1\n right: 0")}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.mode); });

// The isolated home's files cannot be written when the process may write no file at all; the
// report names that cause, not a generic I/O error.
TEST(IsolatedHomeFailure, ReportsTheSystemsReason) {
#if defined(_WIN32)
    GTEST_SKIP() << "the file size limit is a POSIX resource limit";
#elif defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's runtime writes a file of its own at start-up, which the "
                    "limit forbids";
#else
    platform::ProcessLaunch launch =
        platform::piped_launch("/bin/sh", {"-c", "ulimit -f 0 && exec \"$0\"", RACE_STANDIN});
    const platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    EXPECT_EQ(output.exit_code, 101) << output.out << output.err;
    EXPECT_NE(output.out.find("\nisolated home setup failed: File too large\n"), std::string::npos)
        << output.out;
    EXPECT_NE(output.out.find("test result: FAILED. 0 passed; 1 failed;"), std::string::npos)
        << output.out;
#endif
}

TEST(RaceAgainstTamsa, PassesAndReportsOk) {
    const RaceRun run = run_race(RACE_REAL, "");
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(normalise(run.out), passed_report());
}

// With a temporary directory of 200 characters, the isolated home's agent folder is about 290
// characters long: past MAX_PATH (260), which Windows holds paths to unless they are given in
// their extended-length form. The race and the tool work there all the same, and the home goes.
// (Windows takes a temporary directory of up to MAX_PATH characters.)
TEST(RaceAgainstTamsa, PassesInATemporaryDirectoryPastMaxPath) {
    const platform::TempDir scratch = platform::TempDir::create("race_long_temp");
    std::string temp = scratch.path();
    while (temp.size() < 200) {
        temp = platform::path_text(platform::u8path(temp) /
                                   std::string(std::min<std::size_t>(100, 200 - temp.size()), 't'));
        platform::create_private_directory(temp);
    }
    const RaceRun run = run_race(RACE_REAL, "", {{"TMPDIR", temp}, {"TEMP", temp}, {"TMP", temp}});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(normalise(run.out), passed_report());
    std::vector<std::string> left;
    platform::list_directory(temp,
                             [&](const platform::DirEntry& entry) { left.push_back(entry.name); });
    EXPECT_EQ(left, std::vector<std::string>()) << "the isolated home stays behind";
}

// The listing records where the test's name stands in the race's source: read back from that file
// at the recorded line and columns, the text is the name. The race checks the line when it is
// compiled; this checks the columns and the path as well.
TEST(RaceListing, RecordsWhereTheTestsNameStands) {
    platform::ProcessLaunch launch =
        platform::piped_launch(RACE_REAL, {"-Z", "unstable-options", "--list", "--format", "json"});
    launch.env = {{runner::env::bootstrap, "1"}};
    const platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    ASSERT_EQ(output.exit_code, 0) << output.err;
    std::istringstream lines(output.out);
    std::string line;
    std::getline(lines, line); // the discovery's start
    std::getline(lines, line);
    const nlohmann::json listed = nlohmann::json::parse(line);
    ASSERT_EQ(listed.at("name"), test_name) << line;
#ifdef _WIN32
    EXPECT_EQ(listed.at("source_path"), "tests\\stream_hook_race.cpp");
#else
    EXPECT_EQ(listed.at("source_path"), "tests/stream_hook_race.cpp");
#endif
    const std::size_t start_line = listed.at("start_line");
    const std::size_t start_col = listed.at("start_col");
    const std::size_t end_col = listed.at("end_col");
    EXPECT_EQ(listed.at("end_line"), start_line);
    EXPECT_EQ(std::vector<std::size_t>({start_line, start_col, end_col}),
              std::vector<std::size_t>({117, 4, 46}));

    std::ifstream source(platform::u8path(SOURCE_ROOT) /
                             platform::u8path(listed.at("source_path").get<std::string>()),
                         std::ios::binary);
    ASSERT_TRUE(source) << "cannot open the race's source under " << SOURCE_ROOT;
    std::string text;
    for (std::size_t n = 0; n < start_line && std::getline(source, text); ++n) {
    }
    ASSERT_GE(text.size() + 1, end_col) << "line " << start_line << ": " << text;
    EXPECT_EQ(text.substr(start_col - 1, end_col - start_col), test_name)
        << "line " << start_line << ": " << text;
}

} // namespace
