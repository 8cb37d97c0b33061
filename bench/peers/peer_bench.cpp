// The same generated suites in this project's runner (1, 4 and the default number of threads) and
// in GoogleTest, Catch2 and doctest (each serially, as one process runs them), as wall times and
// ratios; the runner's goals are printed as ratios measured in the same rounds:
//   - 10,000 trivial tests at the default thread count: within 3x of GoogleTest, and within 1.2x
//     of the floor of as many named threads, each created and joined from as many starting
//     threads as the run uses (peer_thread_floor);
//   - 200 tests printing 100 KiB each through std::cout, into the null device and into a pipe:
//     at the default thread count no slower than at 1 thread, and within 2x of GoogleTest.
// The programs of a suite run one after the other within a round, so that a slow spell of a shared
// machine hits them alike; each ratio is the median of the rounds' ratios.
//
//     peer_bench [rounds] [cpu|sleep|trivial|print...]    (3 rounds, every suite by default)

#include "bench/sample_stats.h"
#include "bench/suite/work.h"

#include "platform/process.h"
#include "runner/exec/concurrency.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using bench::median;

// Runs the program to its end, its output into the null device or read from a pipe: the wall
// time in seconds. Exits when it fails.
double wall_seconds(platform::ProcessLaunch launch, bool pipe) {
    if (pipe)
        launch.stdout_mode = platform::StdioMode::Pipe;
    const auto start = Clock::now();
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    std::optional<int> status;
    if (pipe) {
        const std::unique_ptr<platform::ReadPipe> out = child.take_stdout();
        char buffer[1 << 16];
        while (out->read(buffer, sizeof buffer) > 0) {
        }
    }
    status = child.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (status != 0) {
        std::fprintf(stderr, "peer_bench: %s %s failed\n", launch.program.c_str(),
                     launch.args.empty() ? "" : launch.args.front().c_str());
        std::exit(1);
    }
    return seconds;
}

// Rounds of work per microsecond on this machine: the quickest of several timings.
double rounds_per_us() {
    constexpr std::uint64_t rounds = 2'000'000;
    double best = 1e9;
    for (int i = 0; i < 7; ++i) {
        const auto start = Clock::now();
        if (!suite::burn_checks(rounds))
            std::abort();
        best =
            std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return static_cast<double>(rounds) / best;
}

struct Program {
    std::string column;
    platform::ProcessLaunch launch;
};

struct Suite {
    std::string name;
    bool pipe = false;
    std::vector<Program> programs;
    std::map<std::string, std::vector<double>> seconds; // by column, a time a round
};

std::vector<Program> programs_for(const std::string& shape, int count, std::uint64_t param,
                                  std::size_t threads) {
    const std::vector<std::string> suite = {shape, std::to_string(count), std::to_string(param)};
    const auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = suite;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    std::vector<Program> programs = {
        {"runner 1", platform::quiet_launch(RUNNER_PROGRAM, with({"--test-threads", "1"}))},
        {"runner 4", platform::quiet_launch(RUNNER_PROGRAM, with({"--test-threads", "4"}))},
        {"runner " + std::to_string(threads), platform::quiet_launch(RUNNER_PROGRAM, suite)},
        {"gtest", platform::quiet_launch(GTEST_PROGRAM, suite)},
        {"catch2", platform::quiet_launch(CATCH2_PROGRAM, suite)},
        {"doctest", platform::quiet_launch(DOCTEST_PROGRAM, suite)},
    };
    if (shape == "trivial")
        programs.push_back(
            {"threads floor", platform::quiet_launch(FLOOR_PROGRAM, {std::to_string(count),
                                                                     std::to_string(threads)})});
    return programs;
}

// The median over the rounds of column a's time over column b's.
double ratio(const Suite& suite, const std::string& a, const std::string& b) {
    const std::vector<double>& x = suite.seconds.at(a);
    const std::vector<double>& y = suite.seconds.at(b);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i)
        ratios.push_back(x[i] / y[i]);
    return median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    std::vector<std::string> shapes;
    for (int i = 1; i < argc; ++i) {
        if (std::atoi(argv[i]) > 0)
            rounds = std::atoi(argv[i]);
        else
            shapes.emplace_back(argv[i]);
    }
    if (shapes.empty())
        shapes = {"cpu", "sleep", "trivial", "print"};
    const std::size_t threads = runner::default_concurrency();
    const std::string wide = "runner " + std::to_string(threads);
    const double per_us = rounds_per_us();

    std::vector<Suite> suites;
    for (const std::string& shape : shapes) {
        if (shape == "cpu")
            suites.push_back(
                {"2,000 tests of 1 ms CPU",
                 false,
                 programs_for(shape, 2000, static_cast<std::uint64_t>(1000 * per_us), threads),
                 {}});
        else if (shape == "sleep")
            suites.push_back(
                {"500 tests sleeping 20 ms", false, programs_for(shape, 500, 20, threads), {}});
        else if (shape == "trivial")
            suites.push_back(
                {"10,000 trivial tests", false, programs_for(shape, 10000, 0, threads), {}});
        else if (shape == "print") {
            suites.push_back({"200 tests printing 100 KiB, /dev/null",
                              false,
                              programs_for(shape, 200, 100 * 1024, threads),
                              {}});
            suites.push_back({"200 tests printing 100 KiB, pipe",
                              true,
                              programs_for(shape, 200, 100 * 1024, threads),
                              {}});
        } else {
            std::fprintf(stderr, "peer_bench: no suite named %s\n", shape.c_str());
            return 2;
        }
    }

    for (int round = 0; round < rounds; ++round) {
        for (Suite& suite : suites) {
            for (const Program& program : suite.programs)
                suite.seconds[program.column].push_back(wall_seconds(program.launch, suite.pipe));
        }
    }

    std::printf("peer suites: wall time in ms (median of %d rounds) and its ratio to the fastest "
                "(median of the rounds' ratios); the peers run serially\n",
                rounds);
    for (const Suite& suite : suites) {
        std::string fastest = suite.programs.front().column;
        for (const Program& program : suite.programs) {
            if (program.column != "threads floor" &&
                median(suite.seconds.at(program.column)) < median(suite.seconds.at(fastest)))
                fastest = program.column;
        }
        std::printf("  %s:\n", suite.name.c_str());
        for (const Program& program : suite.programs)
            std::printf("    %-14s %9.1f ms %7.2fx\n", program.column.c_str(),
                        median(suite.seconds.at(program.column)) * 1e3,
                        ratio(suite, program.column, fastest));
    }
    std::printf("goals, as ratios of the same rounds:\n");
    for (const Suite& suite : suites) {
        if (suite.seconds.count("threads floor") > 0) {
            std::printf("  %s, %s vs GoogleTest: %.2fx (goal: within 3x)\n", suite.name.c_str(),
                        wide.c_str(), ratio(suite, wide, "gtest"));
            std::printf("  %s, %s vs as many threads from %zu starters: %.2fx (goal: within "
                        "1.2x)\n",
                        suite.name.c_str(), wide.c_str(), threads,
                        ratio(suite, wide, "threads floor"));
        } else if (suite.name.find("printing") != std::string::npos) {
            std::printf("  %s, %s vs runner 1: %.2fx (goal: 1x or less)\n", suite.name.c_str(),
                        wide.c_str(), ratio(suite, wide, "runner 1"));
            std::printf("  %s, %s vs GoogleTest: %.2fx (goal: within 2x)\n", suite.name.c_str(),
                        wide.c_str(), ratio(suite, wide, "gtest"));
        }
    }
    return 0;
}
