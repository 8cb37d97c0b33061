/*
 * Tests the JSON writer from the bottom up: the escaping of single bytes, the frame and members of
 * a line, and the handover to a sink. Exact strings pin the format, and a real JSON parser
 * confirms that the lines are valid and give the original text back.
 */
#include "runner/report/json_writer.h"

#include "runner/term/output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace runner {
namespace {

// Starts from an empty string, so the result is just what the call appended.
std::string escaped(std::string_view text) {
    std::string out;
    append_json_escaped(out, text);
    return out;
}

// The thirty-five are the 32 bytes below 0x20, 0x7F, the quote and the backslash.
TEST(JsonEscape, ReplacesExactlyTheThirtyFiveBytes) {
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"plain text / with slash", "plain text / with slash"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"C:\\tests\\race.cpp", "C:\\\\tests\\\\race.cpp"},
        {"\b\t\n\f\r", "\\b\\t\\n\\f\\r"},
        {std::string("\0", 1), "\\u0000"},
        {"\x01\x0b\x0e\x1b\x1f", "\\u0001\\u000b\\u000e\\u001b\\u001f"},
        {"\x7f", "\\u007f"},
        {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
        // Not UTF-8 at all: still passed byte for byte.
        {"\xFF\x80", "\xFF\x80"},
        {"", ""},
        {"a\x1b[31mred\x1b[0m\n", "a\\u001b[31mred\\u001b[0m\\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.in;
}

TEST(JsonEscape, EveryByteMatchesTheTable) {
    // The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would not end.
    for (int byte = 0; byte < 256; ++byte) {
        const std::string in(1, static_cast<char>(byte));
        const std::string out = escaped(in);
        const bool escapes = byte < 0x20 || byte == 0x7F || byte == '"' || byte == '\\';
        if (!escapes) {
            EXPECT_EQ(out, in) << byte;
        } else if (byte == '"' || byte == '\\') {
            EXPECT_EQ(out, "\\" + in) << byte;
        } else if (byte == 0x08 || byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D) {
            // Checks the length alone; the letters of these five short escapes are pinned by the
            // test above.
            EXPECT_EQ(out.size(), 2u) << byte;
        } else {
            // Six characters of the escape and the terminating NUL.
            char expected[7];
            std::snprintf(expected, sizeof expected, "\\u%04x", byte);
            EXPECT_EQ(out, expected) << byte;
        }
    }
}

TEST(JsonLine, FramesMembersInOrder) {
    JsonLine line;
    // The count is the largest 64-bit value and must keep all its digits.
    line.word("type", "test")
        .text("name", "a \"b\"")
        .count("n", 18446744073709551615u)
        .number("t", 0.051)
        .flag("yes", true)
        .flag("no", false);
    EXPECT_EQ(line.finish(), "{ \"type\": \"test\", \"name\": \"a \\\"b\\\"\", "
                             "\"n\": 18446744073709551615, \"t\": 0.051, \"yes\": true, "
                             "\"no\": false }\n");
}

// JSON has no notation for infinity, so a parser would reject the line if the value were printed
// as it is.
TEST(JsonLine, NonFiniteNumbersStayValidJson) {
    const std::string line =
        JsonLine().number("x", std::numeric_limits<double>::infinity()).finish();
    EXPECT_EQ(line, "{ \"x\": null }\n");
    EXPECT_TRUE(nlohmann::json::parse(line)["x"].is_null());
}

TEST(JsonLine, ReadsBackThroughAJsonParser) {
    // These texts are valid UTF-8 on purpose: text() would replace invalid bytes, and the
    // comparison with the original would fail.
    const std::vector<std::string> texts = {
        "quote \" backslash \\ tab \t esc \x1b del \x7f",
        std::string("nul \0 and \x01", 11),
        "non-ASCII: \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 / slash",
        "C:\\work\\tests\\stream_hook_race.cpp",
        "lines\r\none\ntwo\f\b",
    };
    for (const std::string& text : texts) {
        const std::string line = JsonLine().word("type", "test").text("name", text).finish();
        ASSERT_EQ(line.back(), '\n');
        // Line feeds in the text must be escaped, since readers split the stream at them; the one
        // raw line feed is the last character.
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "a raw line feed inside the line";
        const auto value = nlohmann::json::parse(line);
        EXPECT_EQ(value["type"], "test");
        EXPECT_EQ(value["name"].get<std::string>(), text);
    }
}

// Stores each write as its own entry, so a line split over two writes would be noticed.
class CollectingSink final : public OutputSink {
public:
    void write(std::string_view bytes) override { writes.emplace_back(bytes); }
    void flush() override { ++flushes; }
    std::vector<std::string> writes;
    int flushes = 0;
};

TEST(WriteJsonLine, OneWritePerLineAndNoFlush) {
    CollectingSink sink;
    write_json_line(sink, "{ \"a\": 1 }\n");
    write_json_line(sink, "{ \"b\": 2 }\n");
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"{ \"a\": 1 }\n", "{ \"b\": 2 }\n"}));
    EXPECT_EQ(sink.flushes, 0);
}

// Covers an unfinished line and an empty one. The sink must stay untouched, as the check comes
// before the write.
TEST(WriteJsonLine, LineWithoutLineFeedIsAnInternalError) {
    CollectingSink sink;
    EXPECT_THROW(write_json_line(sink, "{ \"a\": 1 }"), std::logic_error);
    EXPECT_THROW(write_json_line(sink, ""), std::logic_error);
    EXPECT_TRUE(sink.writes.empty());
}

} // namespace
} // namespace runner
