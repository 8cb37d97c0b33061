/*
 * Reads the wall clock as unsigned nanoseconds since the Unix epoch and formats such a value as
 * UTC text with millisecond precision.
 */
#include "tamsa/clock.h"

#include <chrono>
#include <cstdio>

namespace tamsa {

std::uint64_t wall_clock_ns() {
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // A negative count, from a clock set before 1970, would become a huge number in the unsigned
    // cast.
    return since_epoch.count() < 0 ? 0 : static_cast<std::uint64_t>(since_epoch.count());
}

std::string utc_text(std::uint64_t ns_since_epoch) {
    using namespace std::chrono;
    // The cast truncates rather than rounds: 1,999,999 ns prints as .001.
    sys_time<milliseconds> time{duration_cast<milliseconds>(nanoseconds{ns_since_epoch})};
    sys_days day = floor<days>(time);
    year_month_day date{day};
    // What remains after whole days are taken off is the time of day.
    hh_mm_ss clock{time - day};
    char text[40];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

} // namespace tamsa
