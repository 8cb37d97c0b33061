/*
 * Builds the text of one JSON event line and sends it to a sink. The JsonLine calls append members
 * to one string, and write_to then wraps that in braces and sends it as a single write. Captured
 * output that has spilled is the exception: the line remembers where it belongs, and write_to
 * streams it there in pieces without first collecting it in the string. Keys and words go in
 * unescaped; other text is escaped.
 */
#include "runner/report/json_writer.h"

#include "platform/utf8.h"
#include "runner/report/byte_scan.h"
#include "runner/report/number_text.h"
#include "runner/term/output.h"

#include <cmath>
#include <stdexcept>

namespace runner {

namespace {

// The escape of a byte, or an empty view when it passes unchanged.
std::string_view json_escape_of(unsigned char byte, char (&scratch)[6]) {
    switch (byte) {
    case '"':
        return "\\\"";
    case '\\':
        return "\\\\";
    case 0x08:
        return "\\b";
    case 0x09:
        return "\\t";
    case 0x0A:
        return "\\n";
    case 0x0C:
        return "\\f";
    case 0x0D:
        return "\\r";
    default:
        break;
    }
    if (byte >= 0x20 && byte != 0x7F)
        return {};
    static constexpr char hex[] = "0123456789abcdef";
    scratch[0] = '\\';
    scratch[1] = 'u';
    scratch[2] = '0';
    scratch[3] = '0';
    scratch[4] = hex[byte >> 4];
    scratch[5] = hex[byte & 0xF];
    return std::string_view(scratch, 6);
}

} // namespace

// Copies the stretches between escapes in one go. For a"b the loop appends a, then the escape of
// the quote, and sets run_start to 2; the append after the loop adds b.
void append_json_escaped(std::string& out, std::string_view text) {
    static constexpr unsigned char also_escaped[] = {'"', '\\', 0x7F};
    char scratch[6];
    std::size_t run_start = 0;
    for (std::size_t i = find_control_or(text, 0, also_escaped); i < text.size();
         i = find_control_or(text, i + 1, also_escaped)) {
        out.append(text.substr(run_start, i - run_start));
        out.append(json_escape_of(static_cast<unsigned char>(text[i]), scratch));
        run_start = i + 1;
    }
    out.append(text.substr(run_start));
}

void JsonLine::begin_member(std::string_view key) {
    if (!m_members.empty())
        m_members += ", ";
    m_members += '"';
    m_members += key;
    m_members += "\": ";
}

JsonLine& JsonLine::word(std::string_view key, std::string_view word) {
    begin_member(key);
    m_members += '"';
    m_members += word;
    m_members += '"';
    return *this;
}

JsonLine& JsonLine::text(std::string_view key, std::string_view text) {
    begin_member(key);
    m_members += '"';
    append_json_escaped(m_members, platform::utf8::lossy(text));
    m_members += '"';
    return *this;
}

JsonLine& JsonLine::output(std::string_view key, const CapturedOutput& output) {
    begin_member(key);
    m_members += '"';
    // The first spilled output is kept as a pointer and an offset between its quotes, so it must
    // outlive write_to; later members are appended behind the offset, which stays right. A second
    // spilled one is encoded into the string at once.
    if (output.spilled() && m_streamed == nullptr) {
        m_streamed = &output;
        m_streamed_at = m_members.size();
    } else {
        JsonTextEncoder encoder;
        write_captured_text(output, encoder, [&](std::string_view text) { m_members += text; });
    }
    m_members += '"';
    return *this;
}

JsonLine& JsonLine::count(std::string_view key, std::uint64_t value) {
    begin_member(key);
    m_members += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::number(std::string_view key, double value) {
    begin_member(key);
    // JSON has no form for NaN or infinity, so they become null.
    m_members += std::isfinite(value) ? number_text(value) : "null";
    return *this;
}

JsonLine& JsonLine::flag(std::string_view key, bool value) {
    begin_member(key);
    m_members += value ? "true" : "false";
    return *this;
}

std::string JsonLine::finish() const {
    if (m_streamed != nullptr)
        throw std::logic_error("a JSON line with spilled output is written, not finished");
    std::string line;
    line.reserve(m_members.size() + 5);
    line += "{ ";
    line += m_members;
    line += " }\n";
    return line;
}

void JsonLine::write_to(OutputSink& sink) const {
    if (m_streamed == nullptr) {
        write_json_line(sink, finish());
        return;
    }
    const std::string_view members = m_members;
    sink.write("{ ");
    sink.write(members.substr(0, m_streamed_at));
    JsonTextEncoder encoder;
    write_captured_text(*m_streamed, encoder, [&](std::string_view text) { sink.write(text); });
    std::string rest(members.substr(m_streamed_at));
    rest += " }\n";
    sink.write(rest);
}

void write_json_line(OutputSink& sink, std::string_view line) {
    // The empty check comes first because calling back on an empty view is undefined.
    if (line.empty() || line.back() != '\n')
        throw std::logic_error("a JSON event line must end with a line feed");
    sink.write(line);
}

} // namespace runner
