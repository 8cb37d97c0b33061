/*
 * Makes one pass over the bytes, writes control characters as escapes and copies the rest, so
 * other UTF-8 sequences, and malformed ones too, come out unchanged.
 */
#include "tamsa/visible_text.h"

#include <cstdio>

namespace tamsa {
namespace {

void append_escape(std::string& out, const char* format, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, format, code);
    out += escape;
}

} // namespace

std::string visible_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Where char is signed, 0xc2 would be negative and count as below 0x20.
        const auto byte = static_cast<unsigned char>(text[at]);
        if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) {
            append_escape(out, "\\x%02x", byte);
        } else if (byte == 0xc2 && at + 1 < text.size() &&
                   static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[at + 1]) <= 0x9f) {
            // A C1 control, which a terminal may take as ESC and a letter (0x9b: CSI).
            append_escape(out, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
            // The escape stands for both bytes of the pair.
            ++at;
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

} // namespace tamsa
