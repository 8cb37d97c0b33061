#include "runner/report/utf8_lossy.h"

#include <cstddef>

namespace runner {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

struct LeadInfo {
    std::size_t length;       // 0 when the byte cannot start a sequence
    unsigned char second_min; // the second byte's range excludes overlong forms and surrogates
    unsigned char second_max;
};

// The well-formed byte sequences of the Unicode standard, by their first byte.
LeadInfo lead_info(unsigned char b) {
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF};
    if (b == 0xED)
        return {3, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF};
    if (b == 0xF0)
        return {4, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF};
    if (b == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Length of the valid sequence at bytes[i], or 0 with `consumed` set to the invalid subpart's
// length (at least 1).
std::size_t valid_length(std::string_view bytes, std::size_t i, std::size_t& consumed) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80)
        return 1;
    const LeadInfo info = lead_info(lead);
    consumed = 1;
    if (info.length == 0)
        return 0;
    for (std::size_t k = 1; k < info.length; ++k) {
        if (i + k >= bytes.size())
            return 0;
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        const unsigned char min = k == 1 ? info.second_min : 0x80;
        const unsigned char max = k == 1 ? info.second_max : 0xBF;
        if (b < min || b > max)
            return 0;
        consumed = k + 1;
    }
    return info.length;
}

} // namespace

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        const std::size_t length = valid_length(bytes, i, consumed);
        if (length != 0) {
            text.append(bytes.substr(i, length));
            i += length;
        } else {
            text.append(kReplacement);
            i += consumed;
        }
    }
    return text;
}

} // namespace runner
