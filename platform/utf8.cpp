/*
 * Decodes UTF-8 strictly, one sequence at a time, and encodes code points back into it. Both loops
 * over a text call decode_front and drop the length it reports, which is at least 1 even for
 * malformed input, so they always end.
 */
#include "platform/utf8.h"

namespace platform::utf8 {

namespace {

struct Lead {
    std::size_t length;       // 0 when the byte cannot start a sequence
    unsigned char second_min; // the second byte's range leaves out overlong forms and surrogates
    unsigned char second_max;
    unsigned char payload_mask;
};

// The well-formed byte sequences of the Unicode standard, by their first byte.
Lead lead_of(unsigned char b) {
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of values below
    // 0x80.
    if (b >= 0xC2 && b <= 0xDF)
        return {2, 0x80, 0xBF, 0x1F};
    if (b == 0xE0)
        return {3, 0xA0, 0xBF, 0x0F};
    if (b == 0xED)
        return {3, 0x80, 0x9F, 0x0F};
    // This range includes 0xED, so the narrower test for 0xED has to come first.
    if (b >= 0xE1 && b <= 0xEF)
        return {3, 0x80, 0xBF, 0x0F};
    if (b == 0xF0)
        return {4, 0x90, 0xBF, 0x07};
    if (b >= 0xF1 && b <= 0xF3)
        return {4, 0x80, 0xBF, 0x07};
    // A second byte of 0x90 would already give 0x110000, past the last code point.
    if (b == 0xF4)
        return {4, 0x80, 0x8F, 0x07};
    return {0, 0, 0, 0};
}

} // namespace

// `text` must not be empty. On failure the length stops before the offending byte, which is then
// decoded afresh: E2 82 41 fails with length 2, and 41 follows as "A".
Sequence decode_front(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80)
        return {true, lead, 1};
    const Lead info = lead_of(lead);
    if (info.length == 0)
        return {false, 0, 1};
    char32_t code_point = lead & info.payload_mask;
    for (std::size_t k = 1; k < info.length; ++k) {
        // A sequence cut off by the end of the text fails as one unit covering all the bytes left.
        if (k >= text.size())
            return {false, 0, k};
        const auto b = static_cast<unsigned char>(text[k]);
        const unsigned char min = k == 1 ? info.second_min : 0x80;
        const unsigned char max = k == 1 ? info.second_max : 0xBF;
        if (b < min || b > max)
            return {false, 0, k};
        // For E2 82 AC the value goes from 0x2 to 0x82 to 0x20AC.
        code_point = (code_point << 6) | (b & 0x3F);
    }
    return {true, code_point, info.length};
}

bool is_valid(std::string_view text) {
    while (!text.empty()) {
        const Sequence sequence = decode_front(text);
        if (!sequence.valid)
            return false;
        text.remove_prefix(sequence.length);
    }
    return true;
}

// The branches pick the shortest form, as decode_front demands.
void append(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string lossy(std::string_view bytes) {
    std::string text;
    // Only a first estimate: one bad byte grows into the three bytes of U+FFFD.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = decode_front(bytes);
        if (sequence.valid)
            text.append(bytes.substr(0, sequence.length));
        else
            text.append("\xEF\xBF\xBD");
        bytes.remove_prefix(sequence.length);
    }
    return text;
}

} // namespace platform::utf8
