// Peak memory of a million trivial tests registered at run time, run by this project's runner
// (pretty report to the null device) and by GoogleTest, the programs of runner_overhead with
// TRIVIAL_TEST_COUNT set: the runner reads the caller's table where it stands. A supervised run's
// peak is the supervisor's and its worker's added, the two processes that hold the table at once.
// Each program runs `--rounds` times (2 by default: the peak hardly moves), the two in turn; the
// table shows the medians and the runner's peak as a ratio to GoogleTest's (goal: within 1.2x).
//
//     table_memory [--rounds N]

#include "bench/program_main.h"
#include "bench/runner_overhead/cost.h"
#include "bench/sample_stats.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int tests = 1'000'000;

struct Series {
    std::vector<double> seconds;
    std::vector<double> peak_mib;   // the program's peak and its worker's, added
    std::vector<double> worker_mib; // the worker's alone (a supervised run's)

    // Runs the program once with the table's tests; ends the benchmark when it fails.
    void run(const char* program) {
        platform::ProcessLaunch launch;
        launch.program = program;
        launch.env = {{overhead::test_count_variable, std::to_string(tests)}};
        launch.stdout_mode = platform::StdioMode::Null;
        const bench::ChildCost cost = bench::run_for_cost(launch);
        if (cost.exit_code != 0)
            throw std::runtime_error(std::string(program) + " failed");
        seconds.push_back(cost.us / 1e6);
        peak_mib.push_back((cost.kib + cost.children_kib) / 1024);
        worker_mib.push_back(cost.children_kib / 1024);
    }
};

int run(const std::vector<std::string>& args) {
    int rounds = 2;
    parse_count_options(args, {{"--rounds", &rounds, 1}}, "usage: table_memory [--rounds N]");
    Series runner;
    Series gtest;
    for (int round = 0; round < rounds; ++round) {
        gtest.run(GTEST_PROGRAM);
        runner.run(RUNNER_PROGRAM);
    }
    using bench::median;
    const double runner_peak = median(runner.peak_mib);
    const double gtest_peak = median(gtest.peak_mib);
    std::printf("table memory: %d trivial tests registered at run time, median of %d rounds\n",
                tests, rounds);
    std::printf("  %-12s %12s %12s %12s\n", "", "peak MiB", "of a worker", "seconds");
    std::printf("  %-12s %12.1f %12.1f %12.2f\n", "runner", runner_peak, median(runner.worker_mib),
                median(runner.seconds));
    std::printf("  %-12s %12.1f %12.1f %12.2f\n", "GoogleTest", gtest_peak,
                median(gtest.worker_mib), median(gtest.seconds));
    std::printf("  runner peak against GoogleTest's: %.2fx (goal: within 1.2x)\n",
                gtest_peak > 0 ? runner_peak / gtest_peak : 0.0);
    std::printf("  (peak memory reads /proc, 0 where it is missing)\n");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return benchmark_main("table_memory", argc, argv, run);
}
