/*
 * Times a batch runner in three stages. The batch doubles until it lasts long enough to give a
 * cost per iteration, that cost fixes one iteration count for the samples, and the outliers are
 * pulled in before the summary is made.
 */
#include "runner/bench/bencher.h"

#include "runner/core/panic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace runner {

Summary measure(const BatchRunner& run_batch, const MeasureConfig& config) {
    if (config.samples == 0)
        panic("a measurement needs at least one sample");

    std::uint64_t iterations = 1;
    std::chrono::nanoseconds elapsed = run_batch(iterations);
    // Stopping at half the maximum keeps the doubling from wrapping when the reported times stay
    // short.
    while (elapsed < config.calibration_batch &&
           iterations <= std::numeric_limits<std::uint64_t>::max() / 2) {
        iterations *= 2;
        elapsed = run_batch(iterations);
    }
    // A clock too coarse to see the batch at all still gives a finite estimate.
    const double ns_per_iteration =
        std::max(1.0, static_cast<double>(elapsed.count())) / static_cast<double>(iterations);
    const double wanted = static_cast<double>(config.sample_batch.count()) / ns_per_iteration;
    // At 100 ns per iteration, 20 ms gives 200,000. The upper cap keeps llround within its signed
    // 64-bit result.
    const std::uint64_t per_sample = wanted < 1.0 ? 1
                                     : wanted >= 9.2e18
                                         ? std::uint64_t{9'200'000'000'000'000'000u}
                                         : static_cast<std::uint64_t>(std::llround(wanted));

    std::vector<double> samples;
    samples.reserve(config.samples);
    for (std::size_t i = 0; i < config.samples; ++i) {
        const auto time = run_batch(per_sample);
        samples.push_back(static_cast<double>(time.count()) / static_cast<double>(per_sample));
    }

    // Percentiles come from a sorted copy. std::clamp needs low <= high, so the configured
    // percentiles must be in that order.
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const double low = percentile(sorted, config.winsor_low_pct);
    const double high = percentile(sorted, config.winsor_high_pct);
    for (double& sample : samples)
        sample = std::clamp(sample, low, high);
    return Summary::of(samples);
}

} // namespace runner
