// race_stress run as a user runs it: its command-line errors, and whole runs against the stand-in
// tool, whose STANDIN_MODE decides where each round's token comes out. The forced contention
// against the real tool and against the faulty build is scored by race_stress_expect.cmake.
#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct StressRun {
    std::string out;
    std::string err;
    std::optional<int> exit_code;
    std::string record; // what the stand-in wrote about its launches
};

StressRun run_stress(const std::vector<std::string>& args, const std::string& mode = "") {
    const platform::TempDir scratch = platform::TempDir::create("race_stress_test");
    const std::string record =
        platform::path_text(fs::path(platform::u8path(scratch.path())) / "record.txt");
    platform::ProcessLaunch launch = platform::piped_launch(RACE_STRESS, args);
    launch.env = {{"STANDIN_MODE", mode}, {"STANDIN_RECORD", record}};
    const platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    std::ifstream in(platform::u8path(record), std::ios::binary);
    return {output.out,
            output.err,
            output.exit_code,
            {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}};
}

// Replaces what differs from run to run, so that whole lines can be compared: the process id and
// time in a token, and the measured offset. "RACE_TOKEN_body_812_1700" becomes "RACE_TOKEN", and
// "let go 3.27 ms" becomes "let go T ms".
std::string normalise(std::string text) {
    text = std::regex_replace(text, std::regex("RACE_TOKEN_body_[0-9]+_[0-9]+"), "RACE_TOKEN");
    text = std::regex_replace(text, std::regex("let go [0-9]+\\.[0-9]+ ms"), "let go T ms");
    return text;
}

struct BadArguments {
    std::vector<std::string> args;
    std::string error; // the first line on standard error
    // False for an error found after parsing: a tool path that names no file is well-formed, so
    // race_stress prints the reason without the usage line.
    bool usage_follows = true;
};

class BadCommandLine : public testing::TestWithParam<BadArguments> {};

// Standard output must stay empty because these errors are found before the run prints its opening
// line.
TEST_P(BadCommandLine, SaysWhyAndExits2) {
    const BadArguments& c = GetParam();
    const StressRun run = run_stress(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "race_stress: " + c.error + "\n" +
            (c.usage_follows ? "usage: race_stress [--rounds N] [--seed S] [--tool PATH]\n" : ""));
}

// The numbers sit just outside the accepted ranges. 18446744073709551616 is one above the largest
// 64-bit value and still has 20 digits, so it passes the length check in parse_number and is
// refused by the overflow check at its last digit.
INSTANTIATE_TEST_SUITE_P(
    RaceStress, BadCommandLine,
    testing::Values(
        BadArguments{{"--rounds"}, "--rounds needs a value"},
        BadArguments{{"--rounds", "0"}, "--rounds takes a whole number from 1 to 1000000, not '0'"},
        BadArguments{{"--rounds", "12x"},
                     "--rounds takes a whole number from 1 to 1000000, not '12x'"},
        BadArguments{{"--rounds", "1000001"},
                     "--rounds takes a whole number from 1 to 1000000, not '1000001'"},
        BadArguments{{"--seed", "-1"},
                     "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
        BadArguments{{"--seed", "18446744073709551616"},
                     "--seed takes a whole number from 0 to 18446744073709551615, not "
                     "'18446744073709551616'"},
        BadArguments{{"--tool", ""}, "--tool needs a path"},
        BadArguments{{"rounds", "3"}, "unknown argument 'rounds'"},
        BadArguments{{"--tool", STANDIN "-missing"},
                     "cannot use the tool " STANDIN "-missing: no such file",
                     false}));

struct StandInCase {
    const char* mode;
    int exit_code;
    const char* summary;         // the last line, without the seed
    std::string first_fail = {}; // the first failed round's line, normalised; empty: none
};

class AgainstStandIn : public testing::TestWithParam<StandInCase> {};

TEST_P(AgainstStandIn, CountsWhereEachTokenCameOut) {
    const StandInCase& c = GetParam();
    // The seed fixes the kind of each round. The expected first_fail lines say "contend", so
    // another seed could make them wrong by stalling round 1.
    const StressRun run = run_stress({"--rounds", "3", "--seed", "5", "--tool", STANDIN}, c.mode);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out << run.err;
    std::istringstream lines(normalise(run.out));
    std::vector<std::string> shown;
    for (std::string line; std::getline(lines, line);)
        shown.push_back(line);
    // Has to stop the test here: front, back and the subtraction below need both the opening and
    // the closing line.
    ASSERT_GE(shown.size(), 2u) << run.out;
    EXPECT_EQ(shown.front(), std::string("race_stress: 3 rounds against ") + STANDIN + "; seed 5");
    EXPECT_EQ(shown.back(), std::string(c.summary) + "; seed 5");
    // What lies between the opening and closing lines is one line for each failed round. Five
    // lines thus mean three failures, and two lines mean none. The progress line does not disturb
    // this, as it is shown only on a console.
    const std::size_t failed = shown.size() - 2;
    EXPECT_EQ(failed, c.exit_code == 0 ? 0u : 3u) << run.out;
    if (!c.first_fail.empty() && failed > 0) {
        EXPECT_EQ(shown[1], c.first_fail);
    }
    // Failed rounds are reported on standard output, so even a run that exits 1 leaves standard
    // error empty.
    EXPECT_EQ(run.err, "");

    // Every round had a home of its own, and none is left.
    std::istringstream record(run.record);
    // A set, so that a home used by two rounds would count once and bring the size below three.
    std::set<std::string> homes;
    for (std::string line; std::getline(record, line);) {
        const auto at = line.find(" HOME=");
        // Each round launches `poll` once, for its listener, so only those lines are taken. The 6
        // skips the length of " HOME=".
        if (at != std::string::npos && line.compare(0, 4, "poll") == 0)
            homes.insert(line.substr(at + 6));
    }
    EXPECT_EQ(homes.size(), 3u) << run.record;
    // race_stress has already exited by now, so each round's temporary home must have been
    // removed.
    for (const std::string& home : homes)
        EXPECT_FALSE(fs::exists(platform::u8path(home))) << home;
}

// Token counts and tool faults are tallied separately. In hook_exit1 each token still arrives
// once, giving hook 3, yet the three faults make the run exit 1; in send_exit2 each round counts
// both as neither and as a fault. In twice_on_line two copies in one channel count as both. The
// mode also names the test, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    RaceStress, AgainstStandIn,
    testing::Values(
        StandInCase{"stream_only", 0,
                    "rounds 3: stream 3, hook 0, both 0, neither 0, tool faults 0"},
        StandInCase{"hook_only", 0, "rounds 3: stream 0, hook 3, both 0, neither 0, tool faults 0"},
        StandInCase{"both", 1, "rounds 3: stream 0, hook 0, both 3, neither 0, tool faults 0",
                    "round 1 failed (contend: listener let go T ms into hook-check): stream 1, "
                    "hook 1; tool faults: none; exit statuses: send 0, hook-check 0, stop 0, "
                    "listener 0; listener stdout [\"RACE_TOKEN\"], stderr []; hook-check stdout "
                    "[\"RACE_TOKEN\"], stderr []"},
        StandInCase{"neither", 1, "rounds 3: stream 0, hook 0, both 0, neither 3, tool faults 0"},
        StandInCase{"twice_on_line", 1,
                    "rounds 3: stream 0, hook 0, both 3, neither 0, tool faults 0"},
        StandInCase{
            "send_exit2", 1, "rounds 3: stream 0, hook 0, both 0, neither 3, tool faults 3",
            "round 1 failed (contend: listener let go T ms into hook-check): stream 0, "
            "hook 0; tool faults: send exited 2; exit statuses: send 2, hook-check 0, stop "
            "0, listener 0; listener stdout [], stderr []; hook-check stdout [], stderr []; "
            "send stderr [\"send refused by the stand-in\"]"},
        StandInCase{"hook_exit1", 1,
                    "rounds 3: stream 0, hook 3, both 0, neither 0, tool faults 3"}),
    [](const testing::TestParamInfo<StandInCase>& info) { return std::string(info.param.mode); });

} // namespace
