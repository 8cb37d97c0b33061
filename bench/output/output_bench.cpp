// Captured output held once and bounded: peak memory and time of a test that prints 100 MiB and
// fails, in each report format, against the same program when the test prints nothing (memory)
// and against a plain program that writes the bytes to a temporary file and copies them to
// standard output (time); and the peak of 1,000 passing tests of 100 KiB each in the JUnit
// report against 1,000 that print nothing. Every program runs as a child once per round, in turn,
// its standard output to the null device; the table shows medians.
//
//     output_bench [rounds]    (5 by default)

#include "bench/child_cost.h"
#include "bench/output/text.h"
#include "bench/sample_stats.h"

#include "platform/process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

using bench::median;

struct Cost {
    double ms;
    double peak_mib;
};

Cost measure_once(const char* program, const std::vector<std::string>& args) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.args = args;
    launch.env = {{"TESTRUN_BOOTSTRAP", "1"}};
    launch.stdout_mode = platform::StdioMode::Null;
    const bench::ChildCost cost = bench::run_for_cost(launch);
    return {cost.us / 1000, cost.kib / 1024};
}

std::vector<std::string> run_args(const std::string& format, std::vector<std::string> more) {
    std::vector<std::string> args = {"-Z", "unstable-options", "--format", format};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

struct Series {
    std::vector<double> ms;
    std::vector<double> peak_mib;
    void add(const Cost& cost) {
        ms.push_back(cost.ms);
        peak_mib.push_back(cost.peak_mib);
    }
};

// Per format: the run printing 100 MiB, the one printing nothing, and each round's ratio of the
// first's time to the floor's of the same round.
struct FormatSeries {
    Series loud;
    Series quiet;
    std::vector<double> floor_ratios;
    std::vector<double> extra_mib;
};

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::vector<std::string> formats = {"pretty", "terse", "json", "junit"};
    std::vector<FormatSeries> by_format(formats.size());
    Series floor;
    Series many_loud;
    Series many_quiet;
    std::vector<double> many_extra_mib;
    for (int round = 0; round < rounds; ++round) {
        const Cost f = measure_once(FLOOR_PROGRAM, {});
        floor.add(f);
        for (std::size_t i = 0; i < formats.size(); ++i) {
            const Cost loud = measure_once(
                PROGRAM_PROGRAM, run_args(formats[i], {"--exact", "one::prints_a_lot_and_fails"}));
            const Cost quiet =
                measure_once(PROGRAM_PROGRAM,
                             run_args(formats[i], {"--exact", "one::prints_nothing_and_fails"}));
            by_format[i].loud.add(loud);
            by_format[i].quiet.add(quiet);
            by_format[i].floor_ratios.push_back(loud.ms / f.ms);
            by_format[i].extra_mib.push_back(loud.peak_mib - quiet.peak_mib);
        }
        const Cost loud = measure_once(PROGRAM_PROGRAM, run_args("junit", {"many::"}));
        const Cost quiet = measure_once(PROGRAM_PROGRAM, run_args("junit", {"quiet::"}));
        many_loud.add(loud);
        many_quiet.add(quiet);
        many_extra_mib.push_back(loud.peak_mib - quiet.peak_mib);
    }

    std::printf("captured output: one failing test printing 100 MiB, and %d passing tests of 100 "
                "KiB; median of %d rounds\n",
                output_bench::many_tests, rounds);
    std::printf("  %-34s %9s %9s %11s %9s %10s\n", "", "ms", "peak MiB", "extra MiB", "vs floor",
                "goals");
    std::printf("  %-34s %9.1f %9.1f %11s %9s %10s\n", "floor (temporary file, then stdout)",
                median(floor.ms), median(floor.peak_mib), "", "", "");
    for (std::size_t i = 0; i < formats.size(); ++i) {
        const FormatSeries& s = by_format[i];
        const std::string name = "100 MiB, failing, " + formats[i];
        std::printf("  %-34s %9.1f %9.1f %+11.1f %8.2fx %10s\n", name.c_str(), median(s.loud.ms),
                    median(s.loud.peak_mib), median(s.extra_mib), median(s.floor_ratios),
                    "+64, 3x");
        const std::string quiet = "  the same printing nothing";
        std::printf("  %-34s %9.1f %9.1f\n", quiet.c_str(), median(s.quiet.ms),
                    median(s.quiet.peak_mib));
    }
    std::printf("  %-34s %9.1f %9.1f %+11.1f %9s %10s\n", "1,000 x 100 KiB, passing, junit",
                median(many_loud.ms), median(many_loud.peak_mib), median(many_extra_mib), "",
                "+16");
    std::printf("  %-34s %9.1f %9.1f\n", "  the same printing nothing", median(many_quiet.ms),
                median(many_quiet.peak_mib));
    std::printf("  (extra MiB: peak above the same run printing nothing, median of the rounds' "
                "differences; vs floor: median of each round's time over the floor's)\n");
    return 0;
}
