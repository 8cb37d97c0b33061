#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

// What a benchmark child tells its driver on standard error when it ends: the time since `start`
// in microseconds and the process's peak resident memory in KiB (0 where /proc is not there).
namespace overhead {

inline long peak_memory_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return 0;
}

inline void report_cost(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    std::fprintf(stderr, "cost %lld %ld\n", static_cast<long long>(elapsed.count()),
                 peak_memory_kib());
}

constexpr int test_count = 10'000;

} // namespace overhead
