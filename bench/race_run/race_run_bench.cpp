// How close a passing race run comes to its floor: the scenario's fixed pauses (500 ms start-up,
// 50 ms hook delay) plus four starts of the tool (listener, send, hook-check, stop), each start
// measured here as the wall time of `tamsa --help`. Prints the medians and the ratio.
#include "bench/sample_stats.h"
#include "platform/process.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::median;

// Runs the program to its end and returns the wall time in milliseconds; exits on failure.
double timed_run(const char* program, std::vector<std::string> args) {
    const platform::ProcessLaunch launch = platform::piped_launch(program, std::move(args));
    const auto start = Clock::now();
    const platform::ChildOutput out = platform::ChildProcess::start(launch).collect();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (out.exit_code != 0) {
        std::fprintf(stderr, "%s failed:\n%s%s\n", program, out.out.c_str(), out.err.c_str());
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const int races = argc > 1 ? std::atoi(argv[1]) : 10;
    std::vector<double> starts;
    for (int i = 0; i < 20; ++i)
        starts.push_back(timed_run(TAMSA_PATH, {"--help"}));
    std::vector<double> runs;
    for (int i = 0; i < races; ++i)
        runs.push_back(timed_run(RACE_PATH, {}));

    const double start = median(starts);
    const double floor = 550.0 + 4 * start;
    const double race = median(runs);
    std::printf("race run benchmark (%d runs)\n", races);
    std::printf("  tool start (median of 20)   %8.1f ms\n", start);
    std::printf("  floor (550 ms + 4 starts)   %8.1f ms\n", floor);
    std::printf("  race run (median)           %8.1f ms   min %.1f  max %.1f\n", race,
                *std::min_element(runs.begin(), runs.end()),
                *std::max_element(runs.begin(), runs.end()));
    std::printf("  ratio to floor              %8.2fx   (target 1.25x)\n", race / floor);
    return 0;
}
