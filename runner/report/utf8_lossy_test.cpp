/*
 * Runs utf8_lossy over a table of valid, truncated and malformed byte strings. Expected texts use
 * a shorthand that with_replacements expands before the comparison.
 */
#include "runner/report/utf8_lossy.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace runner {
namespace {

using namespace std::string_view_literals;

// "R" stands for one U+FFFD in the expected texts below.
std::string with_replacements(std::string_view pattern) {
    std::string text;
    // A genuine capital R would be expanded too, so no case may contain one in its expected text.
    for (const char c : pattern) {
        if (c == 'R') {
            text += "\xEF\xBF\xBD";
        } else {
            text += c;
        }
    }
    return text;
}

struct LossyCase {
    const char* what;
    std::string_view bytes;
    std::string_view expected; // 'R' marks a replacement character
};

TEST(Utf8Lossy, ReplacesEachMaximalInvalidSubpartOnce) {
    // The sv suffix keeps embedded NUL bytes, which a plain C string would end at. Literals are
    // split after some hex escapes because a following letter such as "b" would be read as another
    // hex digit. In the worked example F1 80 80, E1 80 and C2 each give one R. In the overlong and
    // surrogate cases the second byte is already out of range, so each byte is replaced
    // separately.
    const LossyCase cases[] = {
        {"empty", ""sv, ""sv},
        {"ascii with NUL and controls", "a\0b\x1b\x7f"sv, "a\0b\x1b\x7f"sv},
        {"the standard's worked example",
         "a\xF1\x80\x80\xE1\x80\xC2"
         "b\x80"
         "c\x80\xBF"
         "d"sv,
         "aRRRbRcRRd"sv},
        {"lone continuation byte", "\x80"sv, "R"sv},
        {"bytes that never start a sequence", "\xC0\xC1\xF5\xFF"sv, "RRRR"sv},
        {"overlong two-byte NUL", "\xC0\x80"sv, "RR"sv},
        {"overlong three-byte form", "\xE0\x80\x80"sv, "RRR"sv},
        {"overlong four-byte form", "\xF0\x80\x80\x80"sv, "RRRR"sv},
        {"surrogate half", "\xED\xA0\x80"sv, "RRR"sv},
        {"above U+10FFFF", "\xF4\x90\x80\x80"sv, "RRRR"sv},
        {"three-byte sequence cut at the end", "x\xE2\x82"sv, "xR"sv},
        {"four-byte sequence cut before ascii",
         "\xF0\x9F\x98"
         "z"sv,
         "Rz"sv},
        {"lead followed by a lead", "\xE2\xE2\x82\xAC"sv, "R\xE2\x82\xAC"sv},
        {"valid two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv,
         "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv},
        {"highest code points", "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"sv, "\xEF\xBF\xBF\xF4\x8F\xBF\xBF"sv},
    };
    for (const LossyCase& c : cases) {
        EXPECT_EQ(utf8_lossy(c.bytes), with_replacements(c.expected)) << c.what;
    }
}

} // namespace
} // namespace runner
