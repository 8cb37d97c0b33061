#pragma once

#include "runner/core/records.h"

#include <string>

namespace runner {

// " <{seconds}s>" with exactly three decimals (51 ms gives " <0.051s>"): the time suffix of the
// console reports and of the log file lines.
std::string time_suffix_text(Duration time);

// The time in seconds with exactly `decimals` digits after the point (at most 9), rounded to
// nearest with halves away from zero: 2070 ms with 2 decimals gives "2.07".
std::string seconds_text(Duration time, unsigned decimals);

} // namespace runner
