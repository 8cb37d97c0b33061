/*
 * Checks expand and remove_padding against fixed inputs. A table pairs formats and parameters with
 * either the expected bytes or the expected error text, and one loop runs it with new static
 * variables for each row. Separate tests cover what a row cannot express: the error's type and
 * code, values carried from one call to the next in the caller's StaticVariables, and the exact
 * size and stack limits from expand.h.
 */
#include "runner/term/expand.h"

#include "runner/core/error_text.h"
#include "runner/core/io_error.h"
#include "runner/term/test_entry.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

namespace runner::term {
namespace {

struct Case {
    std::string format;
    std::vector<Param> params;
    std::string expected; // the bytes, when `error` is empty
    // Empty marks a row that must succeed, even when its expected output is empty too, as for
    // "%?%p1%tA" with 0. In an error row `expected` is not looked at.
    std::string error = {};
};

using testing::setaf_256;

// The value pushed last is the right operand: "%{10}%{3}%-%d" gives 10 - 3 = 7. "%p1%p1%-3d|" with
// 5 pushes 5 twice, subtracts, and writes the rest as the text "3d|", while ':' in "%p1%:-3d|"
// makes '-' the left-align flag. "%p1%#08x" with 10 counts "0x" among its eight columns, leaving
// six digits. "%p1%c" with 0x141 writes just the low byte, 0x41. INT_MAX + 1 and INT_MIN / -1 must
// wrap and division by zero must give 0, where plain int arithmetic would be undefined.
const std::vector<Case> cases = {
    // Text, parameters and output conversions.
    {"plain \x1b[m", {}, "plain \x1b[m"},
    {"100%%", {}, "100%"},
    {"\x1b[3%p1%dm", {1}, "\x1b[31m"},
    {"%p1%d", {-5}, "-5"},
    {"%p1%d", {INT_MIN}, "-2147483648"},
    {"%p1%o", {8}, "10"},
    {"%p1%x", {255}, "ff"},
    {"%p1%X", {255}, "FF"},
    {"%p1%x", {-1}, "ffffffff"},
    {"%p1%c", {65}, "A"},
    {"%p1%c", {0}, std::string(1, '\0')},
    {"%p1%c", {0x141}, "A"},
    {"%p1%s", {"hi"}, "hi"},
    {"%p1%l%d", {"hello"}, "5"},
    {"%p9%d%p2%d", {}, "00"},
    {"%p2%d%p1%d", {1, 2}, "21"},
    {"%i%p1%d;%p2%d;%p3%d", {1, 2, 3}, "2;3;3"},
    {"%i%p1%s", {"x"}, "x"},
    // Arithmetic: the operands in their usual order.
    {"%p1%p2%+%d", {7, 3}, "10"},
    {"%p1%p2%-%d", {7, 3}, "4"},
    {"%p1%p2%*%d", {7, 3}, "21"},
    {"%p1%p2%/%d", {7, 3}, "2"},
    {"%p1%p2%m%d", {7, 3}, "1"},
    {"%p1%p2%/%d", {-7, 2}, "-3"},
    {"%p1%p2%/%d", {7, 0}, "0"},
    {"%p1%p2%m%d", {7, 0}, "0"},
    {"%p1%p2%/%d", {INT_MIN, -1}, "-2147483648"},
    {"%p1%p2%m%d", {INT_MIN, -1}, "0"},
    {"%p1%p2%+%d", {INT_MAX, 1}, "-2147483648"},
    {"%{10}%{3}%-%d", {}, "7"},
    {"%{-3}%d", {}, "-3"},
    {"%'A'%d", {}, "65"},
    {"\x1b=%p1%' '%+%c", {33}, "\x1b=A"},
    // Bit and logical operations.
    {"%{12}%{10}%&%d", {}, "8"},
    {"%{12}%{10}%|%d", {}, "14"},
    {"%{12}%{10}%^%d", {}, "6"},
    {"%{0}%~%d", {}, "-1"},
    {"%{2}%{2}%=%d%{1}%{2}%=%d", {}, "10"},
    {"%{3}%{2}%>%d%{2}%{3}%>%d", {}, "10"},
    {"%{2}%{3}%<%d%{3}%{2}%<%d", {}, "10"},
    {"%{1}%{2}%A%d%{1}%{0}%A%d", {}, "10"},
    {"%{0}%{2}%O%d%{0}%{0}%O%d", {}, "10"},
    {"%{0}%!%d%{5}%!%d", {}, "10"},
    // Conditionals.
    {"%?%p1%tyes%eno%;", {1}, "yes"},
    {"%?%p1%tyes%eno%;", {0}, "no"},
    {"%?%p1%tA%;B", {0}, "B"},
    {"%?%p1%tA%;B", {-1}, "AB"},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {1}, "one"},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {2}, "two"},
    {"%?%p1%{1}%=%tone%e%p1%{2}%=%ttwo%eother%;", {3}, "other"},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {1, 1}, "A."},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {1, 0}, "B."},
    {"%?%p1%t%?%p2%tA%eB%;%eC%;.", {0, 1}, "C."},
    {"%?%p1%t%'%'%c%eX%;", {1}, "%"},
    {"%?%p1%t%'%'%c%eX%;", {0}, "X"},
    {"%?%p1%tA%%%eB%;", {0}, "B"},
    {"%?%p1%tA", {0}, ""},
    {setaf_256, {1}, "\x1b[31m"},
    {setaf_256, {9}, "\x1b[91m"},
    {setaf_256, {200}, "\x1b[38;5;200m"},
    // Variables.
    {"%p1%Pa%ga%ga%+%d", {4}, "8"},
    {"%{7}%PZ%gZ%d", {}, "7"},
    {"%p1%Pb%gb%s", {"s"}, "s"},
    {"%ga%d", {}, "0"},
    // Output formats.
    {"%p1%2d", {5}, " 5"},
    {"%p1%2d", {123}, "123"},
    // Without ':' a leading '-' is the subtraction.
    {"%p1%p1%-3d|", {5}, "3d|"},
    {"%p1%:-3d|", {5}, "5  |"},
    {"%p1%03d", {5}, "005"},
    {"%p1%03d", {-5}, "-05"},
    {"%p1%:+d", {5}, "+5"},
    {"%p1%:+d", {-5}, "-5"},
    {"%p1% d", {5}, " 5"},
    {"%p1%#x", {255}, "0xff"},
    {"%p1%#X", {255}, "0XFF"},
    {"%p1%#x", {0}, "0"},
    {"%p1%#o", {8}, "010"},
    {"%p1%#o", {0}, "0"},
    {"%p1%.3d", {7}, "007"},
    {"%p1%5.3d", {7}, "  007"},
    {"%p1%.0d", {0}, ""},
    {"%p1%:-05d|", {5}, "5    |"},
    {"%p1%05.2d", {5}, "   05"},
    {"%p1%:-5s|", {"ab"}, "ab   |"},
    {"%p1%5s", {"ab"}, "   ab"},
    {"%p1%.1s", {"ab"}, "a"},
    {"%p1%#5x", {10}, "  0xa"},
    {"%p1%#08x", {10}, "0x00000a"},
    // Errors.
    {"%d", {}, "", "stack is empty"},
    {"%{1}%+", {}, "", "stack is empty"},
    {"%?%t", {}, "", "stack is empty"},
    {"%c", {}, "", "stack is empty"},
    {"%Pa", {}, "", "stack is empty"},
    {"%z", {}, "", "unrecognized format option z"},
    {"%p1%5q", {1}, "", "unrecognized format option q"},
    {"%p1%:c", {1}, "", "unrecognized format option c"},
    {"%\x01", {}, "", "unrecognized format option \\x01"},
    {"%{1}%P1", {}, "", "bad variable name in %P"},
    {"%{1}%P", {}, "", "bad variable name in %P"},
    {"%g!", {}, "", "bad variable name in %g"},
    {"%g", {}, "", "bad variable name in %g"},
    {"%p0", {}, "", "bad param number"},
    {"%pa", {}, "", "bad param number"},
    {"%p", {}, "", "bad param number"},
    {"%'a", {}, "", "malformed character constant"},
    {"%'ab'", {}, "", "malformed character constant"},
    {"%{12", {}, "", "malformed integer constant"},
    {"%{1a}", {}, "", "malformed integer constant"},
    {"%{}", {}, "", "malformed integer constant"},
    {"abc%", {}, "", "incomplete format option at the end"},
    {"%p1%5", {1}, "", "incomplete format option at the end"},
    {"%p1%d", {"x"}, "", "a non-number was used with %d"},
    {"%p1%5x", {"x"}, "", "a non-number was used with %x"},
    {"%p1%c", {"x"}, "", "a non-number was used with %c"},
    {"%p1%{1}%+", {"x"}, "", "a non-number was used with %+"},
    {"%?%p1%t", {"x"}, "", "a non-number was used with %t"},
    {"%p1%s", {5}, "", "a non-string was used with %s"},
    {"%p1%l", {5}, "", "a non-string was used with %l"},
};

TEST(ExpandTest, Table) {
    for (const auto& c : cases) {
        SCOPED_TRACE("format: " + c.format);
        // A new set per row keeps a value stored by %PZ in one row from reaching a later one.
        StaticVariables statics{};
        if (c.error.empty()) {
            try {
                EXPECT_EQ(expand(c.format, c.params, statics), c.expected);
            } catch (const ExpandError& e) {
                // Recorded as a failure of this row so that the loop goes on; an exception leaving
                // the test body would skip the remaining rows.
                ADD_FAILURE() << "error: " << e.what();
            }
            continue;
        }
        try {
            std::string out = expand(c.format, c.params, statics);
            // Reached only when expand did not throw. PrintToString escapes control bytes, so an
            // escape sequence in the output shows as text.
            ADD_FAILURE() << "expanded to " << ::testing::PrintToString(out);
        } catch (const ExpandError& e) {
            EXPECT_EQ(std::string(e.what()), c.error);
        }
    }
}

TEST(ExpandTest, ErrorsAreSystemErrorsOfTheInvalidDataKind) {
    StaticVariables statics{};
    try {
        expand("%d", {}, statics);
        // FAIL returns from the test, so a call that does not throw cannot pass by skipping the
        // handler.
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), runner::IoErrorKind::InvalidData);
        EXPECT_EQ(e.code().message(), "invalid data");
        // In the runner's error lines: the expansion's own message, and no system code that
        // happens to be near.
        EXPECT_EQ(debug_rendering(e), "{ kind: invalid_data, message: \"stack is empty\" }");
        EXPECT_STREQ(e.what(), "stack is empty");
    }
}

TEST(ExpandTest, PaddingMarksAreRemovedAndOtherTextStays) {
    // In "$$<2>" the first '$' is plain text and the second opens a mark, so one '$' is left.
    // "$<2**>" repeats '*' and "$<1.2.3>" has two points, so both stay whole, as does "$<2"
    // without its '>'.
    const std::pair<std::string, std::string> cases[] = {
        {"\x1b[m\x0f$<2>", "\x1b[m\x0f"},
        {"$<5>a$<1.5*>b$<3/>c$<10*/>d$<2/*>", "abcd"},
        {"$<.5>x", "x"},
        {"no marks", "no marks"},
        {"$<>", "$<>"},
        {"$<x>", "$<x>"},
        {"$<2", "$<2"},
        {"$<1.2.3>", "$<1.2.3>"},
        {"$<2**>", "$<2**>"},
        {"$$<2>", "$"},
        {"$<", "$<"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(remove_padding(text), expected) << text;
}

TEST(ExpandTest, StaticVariablesOutliveAnExpansionAndDynamicOnesDoNot) {
    StaticVariables statics{};
    // Stores 5 in A and 6 in a, and prints nothing. The next call gets the same array and reads 5
    // back from A, while a is 0 again.
    EXPECT_EQ(expand("%{5}%PA%{6}%Pa", {}, statics), "");
    EXPECT_EQ(expand("%gA%d,%ga%d", {}, statics), "5,0");
    StaticVariables fresh{};
    EXPECT_EQ(expand("%gA%d", {}, fresh), "0");
}

TEST(ExpandTest, WorkIsBounded) {
    StaticVariables statics{};
    std::array<Param, 1> one{1};
    // Width 65536 is exactly 64 * 1024 and still allowed. In the next line the extra "x" would
    // make 65537 bytes, and after that the width alone is one too large.
    EXPECT_EQ(expand("%p1%65536d", one, statics).size(), max_expansion_size);
    EXPECT_THROW(expand("%p1%65536dx", one, statics), ExpandError);
    EXPECT_THROW(expand("%p1%65537d", one, statics), ExpandError);
    // More digits than a 64-bit integer can hold: the precision must end in an error and not wrap
    // to a small number.
    EXPECT_THROW(expand("%p1%.99999999999999999999999d", one, statics), ExpandError);
    EXPECT_THROW(expand(std::string(max_expansion_size + 1, 'x'), {}, statics), ExpandError);

    std::string deep;
    for (std::size_t i = 0; i < max_stack_depth; ++i) {
        deep += "%{1}";
    }
    // 256 pushes just fill the stack, and values left on it at the end are no error; one push more
    // must fail.
    EXPECT_NO_THROW(expand(deep, {}, statics));
    try {
        expand(deep + "%{1}", {}, statics);
        FAIL() << "no error";
    } catch (const ExpandError& e) {
        EXPECT_STREQ(e.what(), "stack is too deep");
    }
}

TEST(ExpandTest, ParametersPastTheNinthAreIgnored) {
    StaticVariables statics{};
    // "%p" accepts one digit from 1 to 9, so no format can reach the tenth value; passing it must
    // not be an error.
    std::vector<Param> params{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(expand("%p9%d", params, statics), "9");
}

} // namespace
} // namespace runner::term
