#pragma once

#include <array>
#include <cstddef>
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

// The value at `pct` percent of a sorted list, interpolated linearly between neighbours: 25 of
// [1, 2, 3, 4] gives 1.75. A one-element list gives its element at any percentage. An empty list,
// or a percentage outside 0 to 100, is an internal error that aborts.
double percentile(std::span<const double> sorted, double pct);

// The sum of the samples without the rounding errors of adding them one by one: the running sum
// is kept as a list of partial sums that do not overlap.
double exact_sum(std::span<const double> samples);

} // namespace runner
