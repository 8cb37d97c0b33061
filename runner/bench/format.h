#pragma once

#include "runner/core/bench_summary.h"

#include <string>

namespace runner {

// "{median:>14} ns/iter (+/- {max-min})" and " = {mb_s} MB/s" when mb_s is not 0.
std::string format_summary(const BenchSamples& samples);
// 1234567.891 gives "1,234,567.89".
std::string format_thousands(double n);

} // namespace runner
