#pragma once

#include <array>
#include <span>

namespace runner {

// Statistics of a list of samples (nanoseconds per iteration).
struct Summary {
    double sum = 0;
    double min = 0;
    double max = 0;
    double mean = 0;
    double median = 0;
    double var = 0;
    double std_dev = 0;
    double std_dev_pct = 0;
    double median_abs_dev = 0;
    double median_abs_dev_pct = 0;
    std::array<double, 3> quartiles{};
    double iqr = 0;

    // Computes every statistic from a non-empty list; an empty list is an internal error that
    // aborts.
    static Summary of(std::span<const double> samples);
};

// What a measured benchmark yields.
struct BenchSamples {
    Summary summary;
    std::size_t mb_s = 0; // megabytes (10^6 bytes) per second, rounded down; 0 when bytes is 0
};

} // namespace runner
