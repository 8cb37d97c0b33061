#pragma once

#include "platform/process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

// What a benchmark child tells its driver on standard error when it ends, and how the driver reads
// it: the time since the child's start in microseconds and its peak resident memory in KiB (0 where
// /proc is not there).
namespace bench {

inline long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

// The child's side: the last line it writes.
inline void report_cost(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "cost %lld %ld\n", static_cast<long long>(elapsed.count()),
                 peak_memory_kib());
}

struct ChildCost {
    double us = 0;
    double kib = 0;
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
    line >> us >> kib;
    return {static_cast<double>(us), static_cast<double>(kib), out.exit_code};
}

} // namespace bench
