#include "platform/utf8.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The position of the first byte at or after `from` that is not ASCII, or the size: sixteen
// bytes at a time where the processor offers it (SSE2, which every x86-64 processor has), since
// the reports run megabytes of captured output through here.
std::size_t skip_ascii(std::string_view bytes, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= bytes.size(); i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
        if (const int high = _mm_movemask_epi8(block); high != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(high)));
    }
#endif
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    return i;
}

bool is_continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Appends the text of `bytes`, valid runs whole. With `more`, a sequence cut short at the end is
// left out and its length returned, for the next piece to complete; otherwise it is replaced.
std::size_t append_lossy(std::string& out, std::string_view bytes, bool more) {
    const std::size_t size = bytes.size();
    std::size_t run = 0; // where the valid run that is not yet appended starts
    std::size_t i = 0;
    while (i < size) {
        i = skip_ascii(bytes, i);
        if (i == size)
            break;
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // The two-byte form, the commonest outside ASCII, without the general decoder.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < size && is_continuation(bytes[i + 1])) {
            i += 2;
            continue;
        }
        const Sequence sequence = decode_front(bytes.substr(i));
        if (sequence.valid) {
            i += sequence.length;
            continue;
        }
        out.append(bytes.substr(run, i - run));
        if (more && i + sequence.length == size && lead_of(lead).length > sequence.length)
            return size - i;
        out.append(replacement);
        i += sequence.length;
        run = i;
    }
    out.append(bytes.substr(run));
    return 0;
}

} // namespace

std::string lossy(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    append_lossy(text, bytes, false);
    return text;
}

void LossyDecoder::feed(std::string_view bytes, std::string& out) {
    if (m_waiting_size > 0) {
        // The waiting bytes begin a sequence, so decoding them with what follows gets at least as
        // far as they reach.
        char joined[4];
        const std::size_t taken = std::min(sizeof joined - m_waiting_size, bytes.size());
        std::memcpy(joined, m_waiting, m_waiting_size);
        std::memcpy(joined + m_waiting_size, bytes.data(), taken);
        const std::string_view front(joined, m_waiting_size + taken);
        const Sequence sequence = decode_front(front);
        if (!sequence.valid && sequence.length == front.size() &&
            lead_of(static_cast<unsigned char>(joined[0])).length > sequence.length) {
            // Still cut short: the whole piece went into it.
            std::memcpy(m_waiting, joined, front.size());
            m_waiting_size = front.size();
            return;
        }
        if (sequence.valid)
            out.append(front.substr(0, sequence.length));
        else
            out.append(replacement);
        bytes.remove_prefix(sequence.length - m_waiting_size);
        m_waiting_size = 0;
    }
    const std::size_t cut = append_lossy(out, bytes, true);
    std::memcpy(m_waiting, bytes.data() + bytes.size() - cut, cut);
    m_waiting_size = cut;
}

void LossyDecoder::finish(std::string& out) {
    if (m_waiting_size > 0)
        out.append(replacement);
    m_waiting_size = 0;
}

} // namespace platform::utf8
