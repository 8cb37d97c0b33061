#include "runner/report/xml_writer.h"

#include "platform/utf8.h"
#include "runner/report/byte_scan.h"

#include <utility>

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

// Where the next byte from `from` stands that CDATA text does not carry as it is, or that starts
// a sequence the encoder looks for: a control byte (line breaks and tab included), ']', '<', or
// 0xEF (which starts U+FFFE and U+FFFF); the end of the text when there is none.
std::size_t next_cdata_special(std::string_view text, std::size_t from) {
    static constexpr unsigned char also_special[] = {']', '<', 0xEF};
    return find_control_or(text, from, also_special);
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
    XmlCdataEncoder encoder;
    encoder.feed(text, out);
    encoder.finish(out);
    return out;
}

void XmlCdataEncoder::feed(std::string_view text, std::string& out) {
    if (!m_started) {
        out += cdata_open;
        m_started = m_open = true;
    }
    if (m_waiting.empty()) {
        encode(text, out, true);
        return;
    }
    m_joined.assign(m_waiting);
    m_joined.append(text);
    m_waiting.clear();
    encode(m_joined, out, true);
}

void XmlCdataEncoder::finish(std::string& out) {
    if (!m_started) {
        out += cdata_open;
        m_started = m_open = true;
    }
    encode(std::exchange(m_waiting, {}), out, false);
    if (!m_open)
        out += cdata_open;
    out += cdata_close;
}

void XmlCdataEncoder::encode(std::string_view text, std::string& out, bool more) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t special = next_cdata_special(text, i);
        if (special > i) {
            if (!m_open)
                out += cdata_open;
            m_open = true;
            out.append(text.substr(i, special - i));
            i = special;
            if (i == text.size())
                break;
        }
        const char c = text[i];
        if (c == '\n' || c == '\r') {
            if (m_open)
                out += cdata_close;
            m_open = false;
            out += c == '\n' ? "&#xA;" : "&#xD;";
            ++i;
            continue;
        }
        if (!m_open)
            out += cdata_open;
        m_open = true;
        const std::string_view rest = text.substr(i);
        if (more && (rest == "]" || rest == "]]" || rest == "<")) {
            m_waiting.assign(rest);
            return;
        }
        if (rest.starts_with("]]>")) {
            // "]]" ends this section; the '>' starts the next one.
            out += "]]";
            out += cdata_close;
            out += cdata_open;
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
}

} // namespace runner
