/*
 * Computes the statistics of a list of benchmark samples. Summary::of derives the mean and
 * variance from exact_sum, and reads the median and quartiles through percentile from one sorted
 * copy. The median absolute deviation needs a second sorted list, of distances from that median.
 * percentile relies on its input being sorted and does not check it.
 */
#include "runner/core/bench_summary.h"

#include "runner/core/panic.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace runner {

namespace {

// A key whose integer order is the IEEE 754 total order of the doubles: -NaN < -inf < ... < -0 <
// +0 < ... < +inf < +NaN. Negative values have their magnitude bits flipped so that they sort in
// reverse.
std::int64_t total_order_key(double value) {
    auto bits = std::bit_cast<std::int64_t>(value);
    // For a negative value the shifts build a mask of every bit but the sign; otherwise the mask
    // is 0. So -0 gets key -1, just below the 0 of +0.
    bits ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
    return bits;
}

std::vector<double> sorted_copy(std::span<const double> samples) {
    std::vector<double> sorted(samples.begin(), samples.end());
    // Plain `<` on doubles is no valid ordering for std::sort once a NaN is present; the integer
    // keys are.
    std::sort(sorted.begin(), sorted.end(),
              [](double a, double b) { return total_order_key(a) < total_order_key(b); });
    return sorted;
}

} // namespace

double exact_sum(std::span<const double> samples) {
    std::vector<double> partials;
    for (double x : samples) {
        std::size_t kept = 0;
        for (double y : partials) {
            // `lo` is the exact rounding error only when x has the larger magnitude. For 1e16 and
            // 1, `hi` is 1e16 and `lo` keeps the lost 1.
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            // Writing into the list being read works because `kept` never passes the element just
            // read.
            if (!(lo == 0.0))
                partials[kept++] = lo;
            x = hi;
        }
        partials.resize(kept);
        partials.push_back(x);
    }
    double sum = 0.0;
    for (double partial : partials)
        sum += partial;
    return sum;
}

double percentile(std::span<const double> sorted, double pct) {
    if (sorted.empty())
        panic("percentile of an empty list of samples");
    if (sorted.size() == 1)
        return sorted[0];
    // Written as a negation so that a NaN percentage fails too.
    if (!(pct >= 0.0 && pct <= 100.0))
        panic((std::ostringstream() << "percentile outside 0 to 100: " << pct).str());
    // At 100 the rank is the last index, and sorted[k + 1] would lie past the end.
    if (pct == 100.0)
        return sorted.back();
    const double rank = pct / 100.0 * static_cast<double>(sorted.size() - 1);
    const double floor = std::floor(rank);
    const auto k = static_cast<std::size_t>(floor);
    const double lo = sorted[k];
    const double hi = sorted[k + 1];
    return lo + (hi - lo) * (rank - floor);
}

Summary Summary::of(std::span<const double> samples) {
    if (samples.empty())
        panic("summary of an empty list of samples");
    const auto count = static_cast<double>(samples.size());

    Summary s;
    s.sum = exact_sum(samples);
    // fmin and fmax pass over a NaN in favour of the other operand.
    s.min = samples[0];
    s.max = samples[0];
    for (double x : samples.subspan(1)) {
        s.min = std::fmin(s.min, x);
        s.max = std::fmax(s.max, x);
    }
    s.mean = s.sum / count;

    const std::vector<double> sorted = sorted_copy(samples);
    s.median = percentile(sorted, 50);

    // One sample would divide by zero here, so its variance stays 0.
    if (samples.size() > 1) {
        double squares = 0.0;
        for (double x : samples) {
            const double d = x - s.mean;
            squares += d * d;
        }
        s.var = squares / (count - 1);
    }
    s.std_dev = std::sqrt(s.var);
    // A mean of zero is not special-cased: the percentage is then NaN or infinite.
    s.std_dev_pct = s.std_dev / s.mean * 100.0;

    std::vector<double> deviations;
    deviations.reserve(samples.size());
    for (double x : samples)
        deviations.push_back(std::fabs(s.median - x));
    s.median_abs_dev = percentile(sorted_copy(deviations), 50) * 1.4826;
    s.median_abs_dev_pct = s.median_abs_dev / s.median * 100.0;

    s.quartiles = {percentile(sorted, 25), percentile(sorted, 50), percentile(sorted, 75)};
    s.iqr = s.quartiles[2] - s.quartiles[0];
    return s;
}

} // namespace runner
