/*
 * Checks both escaping functions against tables of exact results, then puts the CDATA form through
 * random texts. For those, read_back undoes the encoding independently of the writer, so the
 * comparison is with the original text and not with a second copy of the splitting rules.
 */
#include "runner/report/xml_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace runner {
namespace {

TEST(XmlAttributeValue, EscapesMarkupAndEncodesLineBreaks) {
    const struct {
        // A std::string can hold the NUL case, whose length of 5 is given explicitly because a
        // literal alone would stop at the NUL.
        std::string in;
        const char* out;
    } cases[] = {
        {"plain message, with 'quotes'", "plain message, with 'quotes'"},
        {"a & b < c > d \"e\"", "a &amp; b &lt; c &gt; d &quot;e&quot;"},
        {"two\nlines\r\nand\ttab", "two&#xA;lines&#xD;&#xA;and&#x9;tab"},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        // Invalid UTF-8 becomes U+FFFD; control bytes their visible stand-ins.
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"esc \x1b[0m", "esc \xE2\x90\x9B[0m"},
        {std::string("nul \0", 5), "nul \xE2\x90\x80"},
        {"\x7f", "\x7f"},
        {"not a char: \xEF\xBF\xBE \xEF\xBF\xBF", "not a char: \xEF\xBF\xBD \xEF\xBF\xBD"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_attribute_value(c.in), c.out) << c.in;
}

TEST(XmlCdataText, SplitsSectionsAsTheReportDefines) {
    // In "]]]>" the first bracket is copied as plain text, since the match for "]]>" begins at the
    // second one. In "]]><?" both splits happen in a row: the '>' opens the second section and the
    // '?' the third.
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"", "<![CDATA[]]>"},
        {"hello", "<![CDATA[hello]]>"},
        {"\n", "<![CDATA[]]>&#xA;<![CDATA[]]>"},
        {"one\ntwo\n", "<![CDATA[one]]>&#xA;<![CDATA[two]]>&#xA;<![CDATA[]]>"},
        {"one\n\nthree", "<![CDATA[one]]>&#xA;&#xA;<![CDATA[three]]>"},
        {"\nlead", "<![CDATA[]]>&#xA;<![CDATA[lead]]>"},
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]]>", "<![CDATA[]]]]]><![CDATA[>]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"<?xml?>", "<![CDATA[<]]><![CDATA[?xml?>]]>"},
        {"]]><?", "<![CDATA[]]]]><![CDATA[><]]><![CDATA[?]]>"},
        // A carriage return travels like a line feed: the document holds none.
        {"dos\r\nline", "<![CDATA[dos]]>&#xD;&#xA;<![CDATA[line]]>"},
        {"tab\tkept", "<![CDATA[tab\tkept]]>"},
        {"\x1b[31mred", "<![CDATA[\xE2\x90\x9B[31mred]]>"},
        {"bad \xC3 end", "<![CDATA[bad \xEF\xBF\xBD end]]>"},
        // Text that looks like a section start, right before a line break, stays text.
        {"<![CDATA[\n", "<![CDATA[<![CDATA[]]>&#xA;<![CDATA[]]>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_cdata_text(c.in), c.out) << c.in;
}

// Reads a run of CDATA sections and the two character references back, as an XML parser would.
std::string read_back(std::string_view xml) {
    std::string text;
    while (!xml.empty()) {
        if (xml.starts_with("<![CDATA[")) {
            xml.remove_prefix(9);
            // The first "]]>" ends a section whatever came before it, so a terminator the writer
            // failed to split would cut the text short here.
            const auto end = xml.find("]]>");
            if (end == std::string_view::npos)
                throw std::runtime_error("unterminated section");
            text += xml.substr(0, end);
            xml.remove_prefix(end + 3);
        } else if (xml.starts_with("&#xA;")) {
            text += '\n';
            xml.remove_prefix(5);
        } else if (xml.starts_with("&#xD;")) {
            text += '\r';
            xml.remove_prefix(5);
        } else {
            // Outside sections just the two references are accepted; anything else means the
            // writer let text escape from a section.
            throw std::runtime_error("unexpected text: " + std::string(xml));
        }
    }
    return text;
}

TEST(XmlCdataText, RandomTextReadsBackUnchanged) {
    // Pieces that stress the splitting; the mix is printable UTF-8 so no byte is replaced.
    const std::string pieces[] = {"]",  "]]", ">", "<",  "?",        "<![CDATA[", "]]>",
                                  "\n", "\r", "x", "\t", "\xC3\xA9", "&#xA;",     "!"};
    // The fixed seed and the plain modulo, in place of a library distribution, give the same texts
    // on each run and platform, so a failing round can be repeated.
    std::mt19937 random(20240601);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        // Between 0 and 11 pieces, so the empty text is covered as well. Neighbouring pieces can
        // also join into new markers, such as "]]" followed by ">".
        const int count = static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % std::size(pieces)];
        const std::string xml = xml_cdata_text(text);
        EXPECT_EQ(xml.find_first_of("\r\n"), std::string::npos) << text;
        // The piece "&#xA;" must come back as five literal characters, because references are not
        // expanded inside a section.
        EXPECT_EQ(read_back(xml), text) << text;
    }
}

} // namespace
} // namespace runner
