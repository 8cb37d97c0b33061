/*
 * Escapes raw bytes for XML in two forms, one for attributes and one for CDATA. Both first convert
 * the input to valid UTF-8, then walk it by index, handling markup and line breaks themselves and
 * leaving other bytes to append_xml_char, whose return value moves the index on.
 */
#include "runner/report/xml_writer.h"

#include "platform/utf8.h"

namespace runner {

namespace {

constexpr std::string_view cdata_open = "<![CDATA[";
constexpr std::string_view cdata_close = "]]>";

// Appends one byte of valid UTF-8 text that is neither markup nor a line break, replacing what
// XML 1.0 cannot carry. Returns how many bytes of `text` from `i` it consumed.
std::size_t append_xml_char(std::string& out, std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
        // U+2400 + byte, in UTF-8.
        out += '\xE2';
        out += '\x90';
        // The byte is below 0x20, so the sum stays within 0x80 to 0x9F and is a valid continuation
        // byte.
        out += static_cast<char>(0x80 + byte);
        return 1;
    }
    // The size check comes first so that both following bytes can be read. U+FFFE and U+FFFF
    // differ just in the third byte.
    if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
        out += "\xEF\xBF\xBD";
        return 3;
    }
    // A multi-byte character passes through here one byte at a time, over several calls.
    out += text[i];
    return 1;
}

} // namespace

std::string xml_attribute_value(std::string_view bytes) {
    const std::string text = platform::utf8::lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        switch (text[i]) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\n':
            out += "&#xA;";
            break;
        case '\r':
            out += "&#xD;";
            break;
        case '\t':
            out += "&#x9;";
            break;
        default:
            i += append_xml_char(out, text, i);
            // The index has already moved, so the increment after the switch must be skipped.
            continue;
        }
        ++i;
    }
    return out;
}

std::string xml_cdata_text(std::string_view bytes) {
    const std::string text = platform::utf8::lossy(bytes);
    std::string out;
    out.reserve(text.size() + 2 * (cdata_open.size() + cdata_close.size()));
    out += cdata_open;
    // Tracks whether a section is open, so that neighbouring line breaks are written without an
    // empty section between them.
    bool open = true;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (open)
                out += cdata_close;
            open = false;
            out += c == '\n' ? "&#xA;" : "&#xD;";
            ++i;
            continue;
        }
        if (!open)
            out += cdata_open;
        open = true;
        const std::string_view rest = std::string_view(text).substr(i);
        if (rest.starts_with("]]>")) {
            // "]]" ends this section; the '>' starts the next one.
            out += "]]";
            out += cdata_close;
            out += cdata_open;
            // Steps over "]]" alone; the '>' is handled in the next round, inside the new section.
            i += 2;
        } else if (rest.starts_with("<?")) {
            out += '<';
            out += cdata_close;
            out += cdata_open;
            i += 1;
        } else {
            i += append_xml_char(out, text, i);
        }
    }
    // A text ending in a line break leaves the section closed; reopening it gives the closing mark
    // below its partner.
    if (!open)
        out += cdata_open;
    out += cdata_close;
    return out;
}

} // namespace runner
