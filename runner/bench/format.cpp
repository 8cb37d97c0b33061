/*
 * Turns benchmark numbers into the text of a result line. format_summary builds the line and
 * leaves both the median and the range to format_thousands, which peels off one group of three
 * digits at a time.
 */
#include "runner/bench/format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace runner {

namespace {

std::string two_decimals(double n) {
    std::array<char, 400> buffer;
    // 400 characters hold even the largest double, which has 309 digits before the point. to_chars
    // writes no terminator, so result.ptr marks the end.
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), n, std::chars_format::fixed, 2);
    return std::string(buffer.data(), result.ptr);
}

std::string zero_padded(std::string text, std::size_t width) {
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}

// Fraction dropped; NaN and negative values give 0, values past the range the maximum.
std::uint64_t saturating_u64(double n) {
    // Written as a negation so that NaN, which fails every ordered comparison, lands here too.
    if (!(n > 0.0))
        return 0;
    if (n >= 18446744073709551616.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(n);
}

} // namespace

std::string format_thousands(double n) {
    constexpr char separator = ',';
    std::string out;
    bool trailing = false;
    // 1005.5 skips the two upper powers, gives "1," at 10^3 and leaves 5.5, padded to "005.50".
    // Digits above 10^9 stay together in the first group.
    for (const int power : {9, 6, 3, 0}) {
        const double base = std::pow(10.0, power);
        if (power == 0 || trailing || n / base >= 1.0) {
            if (power == 0) {
                out += trailing ? zero_padded(two_decimals(n), 6) : two_decimals(n);
            } else {
                const std::string quotient =
                    std::to_string(saturating_u64(n) / static_cast<std::uint64_t>(base));
                out += trailing ? zero_padded(quotient, 3) : quotient;
                out += separator;
            }
            trailing = true;
        }
        n = std::fmod(n, base);
    }
    return out;
}

std::string format_summary(const BenchSamples& samples) {
    std::string median = format_thousands(samples.summary.median);
    // The size check also keeps the unsigned subtraction from wrapping.
    if (median.size() < 14)
        median.insert(0, 14 - median.size(), ' ');
    std::string text = median + " ns/iter (+/- " +
                       format_thousands(samples.summary.max - samples.summary.min) + ")";
    if (samples.mb_s != 0)
        text += " = " + std::to_string(samples.mb_s) + " MB/s";
    return text;
}

} // namespace runner
