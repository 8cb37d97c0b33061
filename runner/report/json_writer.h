#pragma once

#include "runner/report/captured_text.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace runner {

class OutputSink;

// Appends `text` as the inside of a JSON string: '"' and '\\' get a backslash; 0x08, 0x09, 0x0A,
// 0x0C and 0x0D become \b \t \n \f \r; every other byte below 0x20 and 0x7F become \u00xx (lower
// case); all other bytes, multi-byte UTF-8 included, pass unchanged ('/' too).
void append_json_escaped(std::string& out, std::string_view text);

// append_json_escaped as a report's syntax for captured text.
class JsonTextEncoder final : public TextEncoder {
public:
    void feed(std::string_view text, std::string& out) override { append_json_escaped(out, text); }
};

// One event line in the fixed frame "{ " members joined by ", " " }" and a line feed, where a
// member is "\"key\": value". Keys are written as given; they are fixed words of the format.
class JsonLine {
public:
    // A fixed word in double quotes, not escaped.
    JsonLine& word(std::string_view key, std::string_view word);
    // A text member: the bytes as UTF-8 text (each invalid sequence replaced by U+FFFD, so that
    // strict parsers take the line), escaped. Names, messages, paths and captured output alike.
    JsonLine& text(std::string_view key, std::string_view text);
    // A text member of captured output. Output held in memory is escaped into the line like any
    // text; spilled output is read from its file as the line is written, which it then reaches
    // in several writes (the store must outlive the line).
    JsonLine& output(std::string_view key, const CapturedOutput& output);
    JsonLine& count(std::string_view key, std::uint64_t value);
    // The shortest plain decimal of the value; a value that is not finite is written as null, so
    // that the line stays valid JSON.
    JsonLine& number(std::string_view key, double value);
    JsonLine& flag(std::string_view key, bool value);

    // The finished line, line feed included; for a line without spilled output.
    std::string finish() const;
    // Writes the finished line to the sink: in one write, or, with spilled output, a piece at a
    // time.
    void write_to(OutputSink& sink) const;

private:
    void begin_member(std::string_view key);

    std::string m_members;
    // Spilled output whose text goes at this place in the members.
    const CapturedOutput* m_streamed = nullptr;
    std::size_t m_streamed_at = 0;
};

// Hands a whole line to the sink in one write, so that lines never interleave. A line that does
// not end with a line feed is an internal error (std::logic_error); nothing is written then.
void write_json_line(OutputSink& sink, std::string_view line);

} // namespace runner
