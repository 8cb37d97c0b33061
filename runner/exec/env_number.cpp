/*
 * Parses an unsigned decimal number strictly, returning nothing on malformed or overflowing text.
 */
#include "runner/exec/env_number.h"

#include <limits>

namespace runner {

std::optional<std::size_t> parse_env_number(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // A lone + ends here too.
    if (text.empty())
        return std::nullopt;
    constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::size_t>(c - '0');
        // Checked before multiplying: with max 255, digit 6 allows 24, so 256 fails.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace runner
