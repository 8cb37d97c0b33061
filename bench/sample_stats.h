#pragma once

#include "runner/core/bench_summary.h"

#include <algorithm>
#include <vector>

// The summaries the benchmark programs print of their timed samples. They use the runner's one
// percentile (linear between neighbours, runner/core/bench_summary.h), so that a median here and
// one of `--bench` mean the same; a program that includes this links runner_core.
namespace bench {

// The value at `pct` percent (0 to 100) of sorted samples.
using runner::percentile;

// The middle sample, or the mean of the two middle ones; the samples in any order.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return percentile(values, 50);
}

} // namespace bench
