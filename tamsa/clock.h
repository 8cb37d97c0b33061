#pragma once

#include <cstdint>
#include <string>

namespace tamsa {

// Nanoseconds from the Unix epoch to now on the wall clock; 0 before the epoch.
std::uint64_t wall_clock_ns();

// A wall-clock time as UTC text, e.g. "2026-12-16T00:30:05.123Z".
std::string utc_text(std::uint64_t ns_since_epoch);

} // namespace tamsa
