// The runner's cost per test: 10,000 trivial passing tests run by this project's runner (pretty
// report to the null device, default thread count), by GoogleTest, and by a bare loop that only
// gives each test a thread (the floor). Each program runs as a child once per round, the three
// in turn; the table shows the medians of the time per test and of the peak memory, and the
// ratios (against the floor, the median of the rounds' ratios).
//
//     runner_overhead [runs]    (15 rounds by default: this many keep the median steady on a
//                               shared machine)

#include "bench/runner_overhead/cost.h"
#include "bench/sample_stats.h"

#include "platform/process.h"
#include "runner/exec/concurrency.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Cost {
    double us_per_test;
    double peak_mib;
};

using bench::median;

// Runs the program once; exits when it fails or does not report its cost.
Cost measure_once(const char* program) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.stdout_mode = platform::StdioMode::Null;
    const bench::ChildCost cost = bench::run_for_cost(launch);
    if (cost.exit_code != 0) {
        std::fprintf(stderr, "%s failed\n", program);
        std::exit(1);
    }
    return {cost.us / overhead::test_count, cost.kib / 1024};
}

// The runs of one program, and each run's time over the floor's of the same round.
struct Series {
    std::vector<double> times;
    std::vector<double> peaks;
    std::vector<double> floor_ratios;

    Cost median_cost() const { return {median(times), median(peaks)}; }
};

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    // The programs take turns, so that a slow spell of the machine hits all of them alike.
    Series runner;
    Series gtest;
    Series floor;
    for (int i = 0; i < runs; ++i) {
        const Cost f = measure_once(FLOOR_PROGRAM);
        const Cost r = measure_once(RUNNER_PROGRAM);
        const Cost g = measure_once(GTEST_PROGRAM);
        for (auto [series, cost] : {std::pair{&runner, r}, {&gtest, g}, {&floor, f}}) {
            series->times.push_back(cost.us_per_test);
            series->peaks.push_back(cost.peak_mib);
            series->floor_ratios.push_back(cost.us_per_test / f.us_per_test);
        }
    }
    const Cost g = gtest.median_cost();

    std::printf("runner overhead: %d trivial passing tests, %zu threads, median of %d runs\n",
                overhead::test_count, runner::default_concurrency(), runs);
    std::printf("  %-28s %10s %10s %12s %12s %12s\n", "", "us/test", "peak MiB", "vs floor",
                "vs gtest", "memory/gtest");
    const auto row = [&](const char* name, const Series& series) {
        const Cost cost = series.median_cost();
        std::printf("  %-28s %10.2f %10.1f %11.2fx %11.2fx %11.2fx\n", name, cost.us_per_test,
                    cost.peak_mib, median(series.floor_ratios), cost.us_per_test / g.us_per_test,
                    g.peak_mib > 0 ? cost.peak_mib / g.peak_mib : 0.0);
    };
    row("runner (pretty, /dev/null)", runner);
    row("GoogleTest", gtest);
    row("floor (a thread per test)", floor);
    std::printf("  (vs floor: median of each round's ratio; goal for the runner: within 1.15x)\n");
    // A shared machine only ever adds time, so the quickest round of each program is the closest to
    // its own cost; shown beside the median so that a noisy machine can be told from a slow runner.
    const double best_runner = *std::min_element(runner.times.begin(), runner.times.end());
    const double best_floor = *std::min_element(floor.times.begin(), floor.times.end());
    std::printf("  (quickest rounds: runner %.2f us, floor %.2f us: %.2fx)\n", best_runner,
                best_floor, best_runner / best_floor);
    std::printf("  (peak memory reads /proc, 0 where it is missing)\n");
    return 0;
}
