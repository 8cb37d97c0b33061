#pragma once

#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#ifndef _WIN32
#include <sys/resource.h>
#endif

// What a benchmark child tells its driver on standard error when it ends, and how the driver reads
// it: the time since the child's start in microseconds, its peak resident memory in KiB (0 where
// /proc is not there) and that of the largest process it waited for.
namespace bench {

inline long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The largest peak resident memory in KiB of the children that the calling process has waited
// for (a supervised run's workers), 0 where the system does not tell.
inline long children_peak_memory_kib() {
#ifdef _WIN32
    return 0;
#else
    struct rusage usage {};
    return getrusage(RUSAGE_CHILDREN, &usage) == 0 ? usage.ru_maxrss : 0;
#endif
}

// The child's side: the last line it writes, its own peak and its children's after them.
inline void report_cost(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "cost %lld %ld %ld\n", static_cast<long long>(elapsed.count()),
                 peak_memory_kib(), children_peak_memory_kib());
}

struct ChildCost {
    double us = 0;
    double kib = 0;
    // The peak of the largest process that the child waited for (its worker), in KiB.
    double children_kib = 0;
    std::optional<int> exit_code;
};

// The driver's side: runs the child to its end, its standard error read and its input the null
// device, and reads its cost line. A child that wrote none ends the driver, with its error output
// shown.
inline ChildCost run_for_cost(platform::ProcessLaunch launch) {
    launch.stdin_mode = platform::StdioMode::Null;
    launch.stderr_mode = platform::StdioMode::Pipe;
    const platform::ChildOutput out = platform::ChildProcess::start(launch).collect();
    const auto at = out.err.rfind("cost ");
    if (at == std::string::npos) {
        std::fprintf(stderr, "%s failed:\n%s\n", launch.program.c_str(), out.err.c_str());
        std::exit(1);
    }
    std::istringstream line(out.err.substr(at + 5));
    long long us = 0;
    long kib = 0;
    long children_kib = 0;
    line >> us >> kib >> children_kib;
    return {static_cast<double>(us), static_cast<double>(kib), static_cast<double>(children_kib),
            out.exit_code};
}

} // namespace bench
