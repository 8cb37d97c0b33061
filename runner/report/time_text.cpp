/*
 * Turns a nanosecond count into decimal seconds by scaling, rounding and zero padding; the suffix
 * reuses this with three decimals.
 */
#include "runner/report/time_text.h"

#include <cstdint>
#include <string>

namespace runner {

std::string seconds_text(Duration time, unsigned decimals) {
    // Integer arithmetic on the nanosecond count rounds exactly (half away from zero).
    if (decimals > 9)
        decimals = 9;
    std::uint64_t scale = 1;
    for (unsigned i = 0; i < decimals; ++i)
        scale *= 10;
    const std::uint64_t unit = 1'000'000'000 / scale;
    const std::int64_t count = time.count();
    const bool negative = count < 0;
    // Unsigned negation also works for the most negative count, which has no positive int64_t
    // counterpart.
    const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(count)
                                             : static_cast<std::uint64_t>(count);
    // 12345 ms with 2 decimals: unit is 10'000'000, the quotient 1234 and the remainder 5'000'000,
    // so it becomes 1235. With 9 decimals unit is 1 and the remainder 0 stays below the threshold
    // of 1.
    const std::uint64_t rounded = magnitude / unit + (magnitude % unit >= (unit + 1) / 2 ? 1 : 0);

    // A negative time that rounds to zero gets no minus sign.
    std::string text = negative && rounded != 0 ? "-" : "";
    text += std::to_string(rounded / scale);
    if (decimals > 0) {
        std::string fraction = std::to_string(rounded % scale);
        text += '.';
        // For 2.07 the remainder is 7, which needs one leading zero.
        text.append(decimals - fraction.size(), '0');
        text += fraction;
    }
    return text;
}

std::string time_suffix_text(Duration time) {
    return " <" + seconds_text(time, 3) + "s>";
}

} // namespace runner
