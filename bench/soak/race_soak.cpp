// Runs the race executable RUNS times in a row, optionally while LOAD threads spin on the CPU, and
// prints the pass count and the spread of the run times. Exits 1 when any run failed, after
// showing the first failure's output.
//
//   race_soak RUNS [--load THREADS]
#include "bench/sample_stats.h"
#include "platform/process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int usage() {
    std::fputs("usage: race_soak RUNS [--load THREADS]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4)
        return usage();
    const int runs = std::atoi(argv[1]);
    int load = 0;
    if (argc == 4) {
        if (std::string(argv[2]) != "--load")
            return usage();
        load = std::atoi(argv[3]);
    }
    if (runs <= 0 || load < 0)
        return usage();

    std::atomic<bool> stop{false};
    std::vector<std::thread> spinners;
    for (int i = 0; i < load; ++i)
        spinners.emplace_back([&stop] {
            volatile unsigned long long n = 0;
            while (!stop.load(std::memory_order_relaxed))
                n = n + 1;
        });

    int passed = 0;
    std::string first_failure;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const platform::ProcessLaunch launch = platform::piped_launch(RACE_PATH);
        const auto start = Clock::now();
        const platform::ChildOutput out = platform::ChildProcess::start(launch).collect();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (out.exit_code == 0)
            ++passed;
        else if (first_failure.empty())
            first_failure = out.out + out.err;
    }
    stop = true;
    for (auto& t : spinners)
        t.join();

    std::sort(times.begin(), times.end());
    std::printf("race soak: %d of %d runs passed (%d busy threads)\n", passed, runs, load);
    std::printf("  run time: min %.0f ms, median %.0f ms, p95 %.0f ms, max %.0f ms\n",
                times.front(), bench::percentile(times, 50), bench::percentile(times, 95),
                times.back());
    if (passed != runs) {
        std::printf("first failure:\n%s", first_failure.c_str());
        return 1;
    }
    return 0;
}
