#pragma once

#include <cstdint>
#include <string>

namespace runner {

// A number in lower-case hexadecimal without leading zeros ("0" for zero), as escapes and
// terminfo file names write code points.
inline std::string lower_hex(std::uint32_t value) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    do {
        text.insert(text.begin(), digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return text;
}

} // namespace runner
