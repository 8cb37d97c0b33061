/*
 * Checks the exact escaped output of quoted() for UTF-8, UTF-16 and UTF-32 input and of
 * quoted_character(), which share one escaping step and differ in decoding and in the enclosing
 * quote.
 */
#include "runner/core/quoted.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace runner {
namespace {

TEST(Quoted, EscapesAsTheMessagesShowIt) {
    // The NUL case passes its length, 4, because construction from the bare literal would stop at
    // the NUL and drop it.
    const std::pair<std::string, std::string> cases[] = {
        {"", "\"\""},
        {"plain text", "\"plain text\""},
        {"quote \" and backslash \\", "\"quote \\\" and backslash \\\\\""},
        {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"escape \x1b bell \x07 del \x7f", "\"escape \\u{1b} bell \\u{7} del \\u{7f}\""},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\xc3\xa9 \xe2\x82\xac\""},
        {"c1 \xc2\x85", "\"c1 \\u{85}\""},
        {"zero width \xe2\x80\x8b", "\"zero width \\u{200b}\""},
        {"bad \xff byte", "\"bad \\xff byte\""},
        {"single ' quote", "\"single ' quote\""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(runner::quoted(text), expected);
}

TEST(Quoted, WideTextsAreShownAsUtf8) {
    // The emoji is the pair D83D DE00, joined as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    EXPECT_EQ(runner::quoted(std::u16string(u"caf\u00e9 \U0001f600\n")),
              "\"caf\u00e9 \U0001f600\\n\"");
    // A surrogate without its partner is no character.
    EXPECT_EQ(runner::quoted(std::u16string(u"\xdc00 and \xd83d")), "\"\\u{dc00} and \\u{d83d}\"");
    EXPECT_EQ(runner::quoted(std::u32string(U"\u20ac\"")), "\"\u20ac\\\"\"");
    // One past the last code point, 0x10FFFF, so it is built by count and value: no literal can
    // name it.
    EXPECT_EQ(runner::quoted(std::u32string(1, char32_t{0x110000})), "\"\\u{110000}\"");
}

TEST(Quoted, ACharacterIsInSingleQuotes) {
    EXPECT_EQ(quoted_character(U'a'), "'a'");
    EXPECT_EQ(quoted_character(U'\''), "'\\''");
    // Only the enclosing kind of quote is escaped, so a double quote stays bare here.
    EXPECT_EQ(quoted_character(U'"'), "'\"'");
    EXPECT_EQ(quoted_character(U'\0'), "'\\0'");
    EXPECT_EQ(quoted_character(U'\u00e9'), "'\u00e9'");
    EXPECT_EQ(quoted_character(U'\x1b'), "'\\u{1b}'");
}

} // namespace
} // namespace runner
