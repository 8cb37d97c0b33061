// race_stress run as a user runs it: its command-line errors, its help, a short run against the
// tool and, where the faulty build is made, a failed round replayed by the command it printed.
// Its scores against the real tool and against each fault are race_stress_expect.cmake's.
#include "platform/process.h"
#include "runner/testing/golden_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runner::golden::lines_of;

// Holds what one finished run left behind. The tests compare exit_code directly with a number, and
// an empty optional equals no number, so a run without an exit code fails those checks.
struct StressRun {
    std::string out;
    std::string err;
    std::optional<int> exit_code;
};

// Launches the program with piped output, collects both streams and the exit code, and returns
// only then, so each test works on complete text.
StressRun run_stress(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& env = {}) {
    platform::ProcessLaunch launch = platform::piped_launch(RACE_STRESS, args);
    // This assignment replaces the launch's whole env list; it does not add to it.
    launch.env = env;
    const platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    return {output.out, output.err, output.exit_code};
}

// One rejected command line and the answer expected for it. error leaves out the "race_stress: "
// prefix and the final line feed, which the test adds.
struct BadArguments {
    std::vector<std::string> args;
    std::string error; // the first line on standard error
    // False where the command line is well formed and the failure lies elsewhere, as with a tool
    // path that does not exist: then the error line must stand alone.
    bool usage_follows = true;
};

class BadCommandLine : public testing::TestWithParam<BadArguments> {};

TEST_P(BadCommandLine, SaysWhyAndExits2) {
    const BadArguments& c = GetParam();
    const StressRun run = run_stress(c.args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    // Compares the whole stream, so an extra line, or a usage text where none is due, fails the
    // case.
    EXPECT_EQ(run.err,
              "race_stress: " + c.error + "\n" +
                  (c.usage_follows
                       ? "usage: race_stress [--rounds N] [--jobs N] [--seed S] [--round K "
                         "[--repeat N]] [--stop-on-failure] [--tool PATH]\n"
                       : ""));
}

// The numeric cases sit just outside each range: 0 and 1000001 for 1 to 1000000, 0 and 65 for 1 to
// 64. For the seed, 18446744073709551616 is 2^64, one more than 64 unsigned bits hold.
INSTANTIATE_TEST_SUITE_P(
    RaceStress, BadCommandLine,
    testing::Values(
        BadArguments{{"--rounds"}, "--rounds needs a value"},
        BadArguments{{"--rounds", "0"}, "--rounds takes a whole number from 1 to 1000000, not '0'"},
        BadArguments{{"--rounds", "12x"},
                     "--rounds takes a whole number from 1 to 1000000, not '12x'"},
        BadArguments{{"--rounds", "1000001"},
                     "--rounds takes a whole number from 1 to 1000000, not '1000001'"},
        BadArguments{{"--jobs", "0"}, "--jobs takes a whole number from 1 to 64, not '0'"},
        BadArguments{{"--jobs", "65"}, "--jobs takes a whole number from 1 to 64, not '65'"},
        BadArguments{{"--seed", "-1"},
                     "--seed takes a whole number from 0 to 18446744073709551615, not '-1'"},
        BadArguments{{"--seed", "18446744073709551616"},
                     "--seed takes a whole number from 0 to 18446744073709551615, not "
                     "'18446744073709551616'"},
        BadArguments{{"--tool", ""}, "--tool needs a path"},
        BadArguments{{"rounds", "3"}, "unknown argument 'rounds'"},
        BadArguments{{"--round", "3"},
                     "--round needs --seed: a round's schedule is drawn from both"},
        BadArguments{{"--seed", "1", "--round", "3", "--rounds", "5"},
                     "--round runs one round: it takes no --rounds"},
        BadArguments{{"--repeat", "3"}, "--repeat needs --round"},
        BadArguments{{"--seed", "1", "--round", "0"},
                     "--round takes a whole number from 1 to 1000000, not '0'"},
        BadArguments{{"--tool", STANDIN "-missing"},
                     "cannot use the tool " STANDIN "-missing: no such file",
                     false}));

TEST(RaceStress, HelpNamesEveryOptionAndExits0) {
    const StressRun run = run_stress({"--help"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--rounds N", "--jobs N", "--seed S", "--round K", "--repeat N",
                               "--stop-on-failure", "--tool PATH", "--help"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option << "\n" << run.out;
}

TEST(RaceStress, ARunAgainstTheToolEndsWithItsCounts) {
    const StressRun run = run_stress({"--rounds", "3", "--seed", "5"});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    // regex_match has to cover the whole line. The tool's directory, the measured unit and the job
    // count may differ between machines, so only their form is fixed.
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("race_stress: 3 rounds against .*tamsa(\\.exe)?; seed 5; unit "
                             "[0-9]+\\.[0-9]{2} ms \\(median hook-check\\); jobs [0-9]+")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex("contended messages [0-9]+: stream [0-9]+, hook [0-9]+")))
        << lines[1];
    // How messages split between stream and hook depends on timing and is left open, while every
    // fault count must be 0. The leading [1-9] rejects a run that sent no messages.
    EXPECT_TRUE(std::regex_match(
        lines[2],
        std::regex("rounds 3, messages [1-9][0-9]*: stream [0-9]+, hook [0-9]+, both 0, "
                   "neither 0, corrupted 0, out of order 0, left over 0, misrouted 0, tool "
                   "faults 0; "
                   "seed 5")))
        << lines[2];
}

#ifdef TAMSA_FAULTY
// The schedule a failed round printed, from "  schedule:" to the replay command, and that command's
// arguments.
struct FailedRound {
    std::string schedule;
    std::vector<std::string> replay;
};

// Scans for the first failure only. Lines before the "  schedule:" header are skipped, and the
// header itself is not kept. Without a replay line, replay stays empty, which the caller checks.
FailedRound first_failure(const std::string& out) {
    FailedRound failed;
    bool in_schedule = false;
    for (const std::string& line : lines_of(out)) {
        if (line == "  schedule:") {
            in_schedule = true;
        } else if (line.starts_with("  replay: race_stress ")) {
            // Cuts off the prefix and splits the rest at white space: "  replay: race_stress
            // --seed 9 --round 4" gives "--seed", "9", "--round", "4".
            std::istringstream words(line.substr(std::string("  replay: race_stress ").size()));
            for (std::string word; words >> word;)
                failed.replay.push_back(word);
            // Stopping here keeps a later failure's schedule from being appended to this one.
            break;
        } else if (in_schedule) {
            failed.schedule += line + "\n";
        }
    }
    return failed;
}

TEST(RaceStress, AFailedRoundsCommandReplaysItsSchedule) {
    // The printed command carries arguments only, so both runs are given this environment.
    const std::vector<std::pair<std::string, std::string>> fault = {
        {"TAMSA_FAULT", "keep_printed"}};
    const StressRun run =
        run_stress({"--seed", "9", "--stop-on-failure", "--tool", TAMSA_FAULTY}, fault);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    const FailedRound failed = first_failure(run.out);
    // Two empty schedules would compare equal below and prove nothing.
    ASSERT_FALSE(failed.schedule.empty()) << run.out;
    // Guards the begin() + 2 range and the replay[3] access below.
    ASSERT_GE(failed.replay.size(), 6u) << run.out;
    EXPECT_EQ(std::vector<std::string>(failed.replay.begin(), failed.replay.begin() + 2),
              (std::vector<std::string>{"--seed", "9"}));

    const StressRun again = run_stress(failed.replay, fault);
    EXPECT_EQ(again.exit_code, 1) << again.out;
    EXPECT_EQ(first_failure(again.out).schedule, failed.schedule) << again.out;
    // replay[3] is the round number, the word after "--seed 9 --round"; for round 4 the output
    // must begin "race_stress: round 4 up to 20 times".
    EXPECT_TRUE(again.out.starts_with("race_stress: round " + failed.replay[3] + " up to 20 times"))
        << again.out;
}
#endif

} // namespace
