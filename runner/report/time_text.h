#pragma once

#include "runner/records.h"

#include <string>

namespace runner {

// " <{seconds}s>" with exactly three decimals (51 ms gives " <0.051s>"): the time suffix of the
// console reports and of the log file lines.
std::string time_suffix_text(Duration time);

} // namespace runner
