/*
 * Runs visible_controls over a table of texts, some with controls to be escaped and some that must
 * pass unchanged.
 */
#include "tamsa/visible_text.h"

#include <gtest/gtest.h>

namespace tamsa {
namespace {

TEST(VisibleControls, ShowsEveryControlButLineFeedAndTab) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // The length 8 keeps the NUL inside its string. The literal after \x9b is split because the
    // escape would otherwise swallow the digits 31.
    const Case cases[] = {
        {"plain text\twith a tab\n", "plain text\twith a tab\n"},
        {"\x1b]0;a title\x07", "\\x1b]0;a title\\x07"},
        {"erase\x1b[2K\rfake header", "erase\\x1b[2K\\x0dfake header"},
        {std::string("nul\0del\x7f", 8), "nul\\x00del\\x7f"},
        {"\xc2\x9b"
         "31m C1",
         "\\u009b31m C1"},
        {"\xc2\xa0 is no control, nor is \xc3\xa9", "\xc2\xa0 is no control, nor is \xc3\xa9"},
        {"cut \xc2", "cut \xc2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(visible_controls(c.text), c.shown) << c.text;
    }
}

} // namespace
} // namespace tamsa
