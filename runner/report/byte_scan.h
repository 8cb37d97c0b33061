#pragma once

#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The writers' search for the next byte of captured output that needs something, sixteen bytes at
// a time where the processor offers it (SSE2, which every x86-64 processor has): the loops over
// megabytes of output spend their time here.
namespace runner {

// The position of the first byte at or after `from` that is below 0x20 or one of `also`; the size
// of the text when there is none.
template <std::size_t N>
std::size_t find_control_or(std::string_view text, std::size_t from,
                            const unsigned char (&also)[N]) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i highest_control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= text.size(); i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
        __m128i marked = _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_control), bytes);
        for (const unsigned char byte : also)
            marked =
                _mm_or_si128(marked, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(byte))));
        if (const int mask = _mm_movemask_epi8(marked); mask != 0)
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20)
            return i;
        for (const unsigned char other : also) {
            if (byte == other)
                return i;
        }
    }
    return i;
}

} // namespace runner
