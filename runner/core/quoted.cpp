#include "runner/core/quoted.h"

#include "platform/utf8.h"
#include "runner/core/hex.h"

#include <cstdint>

namespace runner {

namespace {

// Characters that would be invisible or would move the cursor if printed as they are.
bool is_printable(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
        return false; // C0 and C1 controls, DEL
    if (cp == 0xAD || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
        (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF)
        return false; // format characters and the line and paragraph separators
    if ((cp & 0xFFFE) == 0xFFFE || (cp >= 0xFDD0 && cp <= 0xFDEF))
        return false; // noncharacters
    return true;
}

bool is_character(char32_t cp) {
    return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// One code point inside quotes of the kind `quote`; a value that is no character is escaped too.
void append_escaped(std::string& out, char32_t cp, char quote) {
    switch (cp) {
    case '\\':
        out += "\\\\";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\0':
        out += "\\0";
        return;
    default:
        break;
    }
    if (cp == static_cast<unsigned char>(quote)) {
        out += '\\';
        out += quote;
    } else if (is_character(cp) && is_printable(cp)) {
        platform::utf8::append(out, cp);
    } else {
        out += "\\u{" + lower_hex(cp) + "}";
    }
}

} // namespace

std::string quoted(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        const auto [valid, cp, length] = platform::utf8::decode_front(text);
        if (!valid) {
            // Not UTF-8: show the byte itself.
            const auto byte = static_cast<unsigned char>(text[0]);
            out += "\\x" + std::string(byte < 0x10 ? "0" : "") + lower_hex(byte);
            text.remove_prefix(1);
            continue;
        }
        text.remove_prefix(length);
        append_escaped(out, cp, '"');
    }
    out += '"';
    return out;
}

std::string quoted(std::u16string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        append_escaped(out, cp, '"'); // a lone surrogate is no character
    }
    out += '"';
    return out;
}

std::string quoted(std::u32string_view text) {
    std::string out = "\"";
    for (const char32_t cp : text)
        append_escaped(out, cp, '"');
    out += '"';
    return out;
}

std::string quoted_character(char32_t code_point) {
    std::string out = "'";
    append_escaped(out, code_point, '\'');
    out += '\'';
    return out;
}

} // namespace runner
