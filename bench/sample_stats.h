#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// The two summaries the benchmarks print of their timed samples.
namespace bench {

// The middle sample, or the mean of the two middle ones; the samples in any order.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Nearest-rank percentile of sorted samples, `fraction` from 0 to 1.
inline double percentile(const std::vector<double>& sorted, double fraction) {
    const auto rank =
        static_cast<std::size_t>(fraction * static_cast<double>(sorted.size()) + 0.999999);
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

} // namespace bench
