/*
 * Draws bytes from the platform's random source and returns them as hex text or as one 64-bit
 * number.
 */
#include "tamsa/random_id.h"

#include "platform/system.h"

#include <vector>

namespace tamsa {

std::string random_hex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::vector<unsigned char> raw(bytes);
    platform::fill_random(raw.data(), raw.size());
    std::string text;
    text.reserve(bytes * 2);
    for (unsigned char byte : raw) {
        // The high half goes first, so 0x3f becomes "3f" and 16 bytes give 32 characters.
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::uint64_t random_u64() {
    std::uint64_t value = 0;
    platform::fill_random(&value, sizeof value);
    return value;
}

} // namespace tamsa
