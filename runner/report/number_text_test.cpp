/*
 * Checks the number text of the machine-read reports: exact texts for chosen values, a read-back
 * for the extremes of double, and durations taken through duration_seconds and number_text
 * together.
 */
#include "runner/report/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(NumberText, WritesShortestPlainDecimal) {
    // The last row's literal is 2^53 + 1, which a double cannot hold; it rounds to the even
    // neighbour, and the text shows that stored value.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2"},
        {0.0, "0"},
        {0.051, "0.051"},
        {0.000001, "0.000001"},
        {0.1, "0.1"},
        {2.07, "2.07"},
        {123.456, "123.456"},
        {1234567.891, "1234567.891"},
        {1e21, "1000000000000000000000"},
        // Large values keep all their digits: the exact integer is the shorter text here.
        {1e23, "99999999999999991611392"},
        {5e-7, "0.0000005"},
        {1.5e-10, "0.00000000015"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(NumberText, ExtremesStayPlainAndReadBack) {
    // The largest and smallest magnitudes give the longest texts, so they also test that the
    // buffer in number_text is big enough.
    for (double value :
         {std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
          std::numeric_limits<double>::min(), 1.0 / 3.0, 2.0 / 3.0 * 1e-5}) {
        const std::string text = number_text(value);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        // Stops the test unless the whole text was read, since a partial read would make the
        // comparison of values meaningless.
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        EXPECT_EQ(back, value) << text;
    }
}

// Mixed values such as 3 s + 1 ns must keep the nanosecond after whole seconds and fraction are
// added as doubles.
TEST(NumberText, DurationsBecomeSeconds) {
    EXPECT_EQ(number_text(duration_seconds(2s)), "2");
    EXPECT_EQ(number_text(duration_seconds(51ms)), "0.051");
    EXPECT_EQ(number_text(duration_seconds(1us)), "0.000001");
    EXPECT_EQ(number_text(duration_seconds(0ns)), "0");
    EXPECT_EQ(number_text(duration_seconds(2070ms)), "2.07");
    EXPECT_EQ(number_text(duration_seconds(3s + 1ns)), "3.000000001");
}

} // namespace
} // namespace runner
