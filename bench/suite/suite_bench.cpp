// Suites with real work, run by this project's runner and by GoogleTest, as wall-time ratios:
//   - 400 tests of about 1 ms of processor time and 5,000 of about 20 us: the runner with its
//     default thread count against GoogleTest running the suite serially, against two
//     GoogleTest processes each running half at the same time (the ideal use of two cores), and
//     against a bare loop that gives each test a thread, as many at once as the runner (the
//     floor of a thread per test);
//   - 10,000 trivial tests one at a time (--test-threads 1) against a bare loop that creates,
//     names and joins a thread per test, the least that a thread per test costs.
// The programs of a comparison run one after the other within a round, so that a slow spell of
// a shared machine hits them alike; each ratio is the median of the rounds' ratios.
//
//     suite_bench [rounds]    (9 by default)

#include "bench/sample_stats.h"
#include "bench/suite/work.h"

#include "platform/process.h"
#include "runner/exec/concurrency.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::median;
using platform::quiet_launch;

// Starts the programs at once and waits for all of them: the wall time in seconds. Exits when
// one of them fails.
double wall_seconds(const std::vector<platform::ProcessLaunch>& launches) {
    const auto start = Clock::now();
    std::vector<platform::ChildProcess> children;
    for (const platform::ProcessLaunch& launch : launches)
        children.push_back(platform::ChildProcess::start(launch));
    bool failed = false;
    for (platform::ChildProcess& child : children)
        failed = child.wait() != 0 || failed;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failed) {
        std::fprintf(stderr, "suite_bench: %s failed\n", launches.front().program.c_str());
        std::exit(1);
    }
    return seconds;
}

// Rounds of work per microsecond on this machine: the quickest of several timings, the one a
// busy machine disturbed least.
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

struct Comparison {
    std::vector<double> runner;
    std::vector<double> floor;
    std::vector<double> serial;
    std::vector<double> halves;
    std::vector<double> to_floor;
    std::vector<double> to_serial;
    std::vector<double> to_halves;
};

void run_suite_round(Comparison& c, int tests, std::uint64_t rounds) {
    const std::string count = std::to_string(tests);
    const std::string work = std::to_string(rounds);
    const std::string half = std::to_string(tests / 2);
    const double r = wall_seconds({quiet_launch(RUNNER_PROGRAM, {count, work})});
    const double f = wall_seconds(
        {quiet_launch(LOOP_PROGRAM, {count, work, std::to_string(runner::default_concurrency())})});
    const double s = wall_seconds({quiet_launch(GTEST_PROGRAM, {count, work, "0", count})});
    const double h = wall_seconds({quiet_launch(GTEST_PROGRAM, {count, work, "0", half}),
                                   quiet_launch(GTEST_PROGRAM, {count, work, half, count})});
    c.runner.push_back(r);
    c.floor.push_back(f);
    c.serial.push_back(s);
    c.halves.push_back(h);
    c.to_floor.push_back(r / f);
    c.to_serial.push_back(r / s);
    c.to_halves.push_back(r / h);
}

void print_suite(const char* name, const Comparison& c, const char* goal) {
    std::printf("  %-22s %7.0f %7.0f %7.0f %8.0f %9.2fx %9.2fx %10.2fx  %s\n", name,
                median(c.runner) * 1e3, median(c.floor) * 1e3, median(c.serial) * 1e3,
                median(c.halves) * 1e3, median(c.to_floor), median(c.to_serial),
                median(c.to_halves), goal);
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const double per_us = rounds_per_us();
    const auto work_rounds = [&](double us) { return static_cast<std::uint64_t>(us * per_us); };

    Comparison slow;
    Comparison quick;
    std::vector<double> one_runner;
    std::vector<double> one_loop;
    std::vector<double> one_ratio;
    constexpr int trivial_tests = 10'000;
    const std::string trivial = std::to_string(trivial_tests);
    for (int i = 0; i < rounds; ++i) {
        run_suite_round(slow, 400, work_rounds(1000));
        run_suite_round(quick, 5000, work_rounds(20));
        const double r =
            wall_seconds({quiet_launch(RUNNER_PROGRAM, {trivial, "0", "--test-threads", "1"})});
        const double l = wall_seconds({quiet_launch(LOOP_PROGRAM, {trivial})});
        one_runner.push_back(r / trivial_tests * 1e6);
        one_loop.push_back(l / trivial_tests * 1e6);
        one_ratio.push_back(r / l);
    }

    std::printf("realistic suites: runner with its default %zu threads (pretty report to the null "
                "device), median of %d paired rounds; threads: a bare thread per test, as many at "
                "once\n",
                runner::default_concurrency(), rounds);
    std::printf("  %-22s %7s %7s %7s %8s %10s %10s %11s\n", "wall time, ms", "runner", "threads",
                "gtest", "2 halves", "vs threads", "vs gtest", "vs 2 halves");
    print_suite("400 tests of 1 ms", slow, "(goal: within 1.10x of 2 halves)");
    print_suite("5,000 tests of 20 us", quick, "");
    std::printf("one test at a time, %d trivial tests: runner --test-threads 1 %.1f us a test, "
                "create-name-join loop %.1f us: %.2fx (goal 1.15x)\n",
                trivial_tests, median(one_runner), median(one_loop), median(one_ratio));
    return 0;
}
