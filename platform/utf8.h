#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 as the Unicode standard defines it: no overlong forms, no surrogates, nothing above
// U+10FFFF. Plain code, the same on every system; the layers above share it with the OS layer,
// which checks arguments, paths and environment values with it.
namespace platform::utf8 {

// The sequence at the front of a non-empty text. A valid one gives its code point and length; an
// invalid one gives the length of its maximal subpart (the bytes that begin a well-formed
// sequence but do not finish it, at least 1), which one replacement character stands for.
struct Sequence {
    bool valid = false;
    char32_t code_point = 0;
    std::size_t length = 0;
};
Sequence decode_front(std::string_view text);

bool is_valid(std::string_view text);

// Appends the encoding of `code_point` (up to U+10FFFF). A surrogate gets its three-byte form,
// which is not valid UTF-8: that is how a lone surrogate of a UTF-16 text keeps its place.
void append(std::string& out, char32_t code_point);

// The text with each maximal invalid subpart replaced by U+FFFD.
std::string lossy(std::string_view bytes);

// lossy() for bytes that arrive in pieces: feeding the pieces in order and then finishing appends
// exactly what lossy() gives for all of them at once, also where a piece ends inside a sequence.
class LossyDecoder {
public:
    // Appends the text of the next piece; a sequence that the piece cuts short waits for the next.
    void feed(std::string_view bytes, std::string& out);
    // The end of the bytes: a sequence still waiting becomes U+FFFD.
    void finish(std::string& out);

private:
    char m_waiting[3] = {};
    std::size_t m_waiting_size = 0;
};

} // namespace platform::utf8
