/*
 * Checks the help output at three levels: the whole text, single option rows, and the word
 * wrapping of descriptions. The whole-text tests use the real option table, so a change to that
 * table shows up in the golden comparison, while the row and wrapping tests build their own small
 * inputs.
 */
#include "runner/cli/help.h"

#include "runner/testing/golden_support.h"

#include <gtest/gtest.h>

#include <string>

namespace runner::cli {
namespace {

TEST(HelpText, MatchesTheGoldenFile) {
    EXPECT_GOLDEN(help_text("stream_hook_race", option_table()), HELP_GOLDEN);
}

TEST(HelpText, DotsStandInForAMissingProgramPath) {
    EXPECT_TRUE(
        help_text("...", option_table()).starts_with("Usage: ... [OPTIONS] [FILTERS...]\n"));
}

TEST(HelpText, HidesTheOlderNoCaptureSpelling) {
    const std::string text = help_text("p", option_table());
    // The spellings differ by a hyphen, so neither contains the other and each search tests just
    // one of them.
    EXPECT_EQ(text.find("--nocapture"), std::string::npos);
    EXPECT_NE(text.find("--no-capture"), std::string::npos);
}

TEST(OptionRow, PadsShortRowsAndBreaksLongOnes) {
    OptionInfo help;
    help.short_name = 'h';
    help.long_name = "help";
    help.description = "Display this message";
    EXPECT_EQ(option_row(help), "    -h, --help          Display this message");

    OptionInfo long_flag;
    long_flag.long_name = "include-ignored";
    long_flag.description = "Run ignored and not ignored tests";
    // Eight blanks and the 17 characters of --include-ignored pass column 24, so the description
    // moves to its own row, indented by 24 blanks.
    EXPECT_EQ(option_row(long_flag), "        --include-ignored \n"
                                     "                        Run ignored and not ignored tests");

    OptionInfo short_only;
    short_only.short_name = 'Z';
    short_only.takes = Takes::Value;
    short_only.hint = "x";
    short_only.description = "d";
    EXPECT_EQ(option_row(short_only), "    -Z x                d");

    // Exactly 24 characters before the description also breaks the line.
    OptionInfo exact;
    // Eight blanks, two dashes and fourteen letters make the 24.
    exact.long_name = "abcdefghijklmn";
    exact.description = "d";
    EXPECT_EQ(option_row(exact), "        --abcdefghijklmn \n                        d");
}

struct WrapCase {
    std::string description;
    std::size_t width;
    std::string expected;
};

// The indent of 2 given to each case shows only after a line feed. In the last case a row of 7
// characters takes 13 bytes, so counting bytes would break it in two.
TEST(WrapDescription, FillsRowsWordByWord) {
    const WrapCase cases[] = {
        {"", 10, ""},
        {"  one  ", 10, "one"},
        {"aaa bbb ccc", 7, "aaa bbb\n  ccc"},
        {"aaa bbb ccc", 11, "aaa bbb ccc"},
        // Blanks inside a line collapse to one.
        {"a   =  b", 10, "a = b"},
        // A longer word stands alone.
        {"a longerthanwidth b", 5, "a\n  longerthanwidth\n  b"},
        // Every line wraps on its own; empty lines give no row.
        {"first\n\n\nsecond line", 20, "first\n  second line"},
        {"x\n \ny", 20, "x\n  y"},
        // Characters, not bytes.
        {"\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9", 7,
         "\xc3\xa9\xc3\xa9\xc3\xa9 \xc3\xa9\xc3\xa9\xc3\xa9"},
    };
    for (const WrapCase& c : cases) {
        SCOPED_TRACE("description: '" + c.description + "'");
        EXPECT_EQ(wrap_description(c.description, c.width, 2), c.expected);
    }
}

} // namespace
} // namespace runner::cli
