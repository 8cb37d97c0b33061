#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace platform::utf8 {
namespace {

using namespace std::string_view_literals;

// "R" stands for one U+FFFD in the expected texts below.
std::string with_replacements(std::string_view pattern) {
    std::string text;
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

const LossyCase lossy_cases[] = {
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

TEST(Utf8, LossyReplacesEachMaximalInvalidSubpartOnce) {
    for (const LossyCase& c : lossy_cases)
        EXPECT_EQ(lossy(c.bytes), with_replacements(c.expected)) << c.what;
}

std::string decoded_in_pieces(std::string_view bytes, const std::vector<std::size_t>& cuts) {
    LossyDecoder decoder;
    std::string text;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        decoder.feed(bytes.substr(from, cut - from), text);
        from = cut;
    }
    decoder.feed(bytes.substr(from), text);
    decoder.finish(text);
    return text;
}

// Every case cut once at each place, and into single bytes: a sequence split between two pieces
// decodes as it does whole, and one that the last piece leaves unfinished is replaced at the end.
TEST(Utf8, DecodingInPiecesGivesWhatLossyGivesWhole) {
    for (const LossyCase& c : lossy_cases) {
        const std::string whole = with_replacements(c.expected);
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(decoded_in_pieces(c.bytes, {cut}), whole) << c.what << ", cut at " << cut;
        std::vector<std::size_t> every_byte;
        for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
            every_byte.push_back(cut);
        EXPECT_EQ(decoded_in_pieces(c.bytes, every_byte), whole) << c.what << ", byte by byte";
    }
}

// Random mixes of ASCII, leads, continuation bytes and bytes that never start a sequence, long
// enough for the eight-byte ASCII steps, cut at random places.
TEST(Utf8, DecodingRandomBytesInRandomPiecesGivesWhatLossyGivesWhole) {
    std::mt19937 random(25);
    const char alphabet[] = "abcdefgh\x80\xBF\x9F\xA0\xC2\xC3\xDF\xE0\xE2\xED\xEF\xF0\xF4\xF5\xFF";
    for (int round = 0; round < 2000; ++round) {
        std::string bytes(random() % 64, '\0');
        for (char& byte : bytes)
            byte = alphabet[random() % (sizeof alphabet - 1)];
        std::vector<std::size_t> cuts;
        for (std::size_t at = 0; at < bytes.size(); at += 1 + random() % 6)
            cuts.push_back(at);
        ASSERT_EQ(decoded_in_pieces(bytes, cuts), lossy(bytes)) << testing::PrintToString(bytes);
    }
}

// A text is valid exactly when nothing of it would be replaced.
TEST(Utf8, ValidMeansNothingReplaced) {
    for (const LossyCase& c : lossy_cases)
        EXPECT_EQ(is_valid(c.bytes), c.expected.find('R') == std::string_view::npos) << c.what;
}

TEST(Utf8, DecodingAndEncodingAgreeOnEveryLength) {
    for (const char32_t code_point : {U'\0', U'A', U'\u00E9', U'\u0800', U'\u20AC', U'\uFFFF',
                                      U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
        std::string encoded;
        append(encoded, code_point);
        const Sequence sequence = decode_front(encoded);
        EXPECT_TRUE(sequence.valid);
        EXPECT_EQ(sequence.code_point, code_point);
        EXPECT_EQ(sequence.length, encoded.size());
    }
}

// A lone surrogate keeps its place in its three-byte form, which a check for text rejects.
TEST(Utf8, ASurrogateIsEncodedButNotValid) {
    std::string encoded;
    append(encoded, 0xD800);
    EXPECT_EQ(encoded, "\xED\xA0\x80");
    EXPECT_FALSE(is_valid(encoded));
}

} // namespace
} // namespace platform::utf8
