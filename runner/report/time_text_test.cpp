/*
 * Checks the rounding and padding of the seconds text at fixed durations, first through the suffix
 * and then with chosen decimals.
 */
#include "runner/report/time_text.h"

#include <gtest/gtest.h>

#include <chrono>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(TimeText, Suffix) {
    struct Case {
        Duration time;
        const char* text;
    };
    // 499'999 ns and 500'000 ns sit on either side of half a millisecond, and 1'999'500'000 ns
    // carries into the whole seconds.
    const Case cases[] = {
        {0ns, " <0.000s>"},
        {51ms, " <0.051s>"},
        {499'999ns, " <0.000s>"},
        {500'000ns, " <0.001s>"}, // halves round up
        {1'999'500'000ns, " <2.000s>"},
        {61s + 5ms, " <61.005s>"},
        {3600s, " <3600.000s>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_suffix_text(c.time), c.text) << c.text;
}

TEST(TimeText, SecondsWithTwoDecimals) {
    struct Case {
        Duration time;
        const char* text;
    };
    const Case cases[] = {
        {2070ms, "2.07"},        {0ns, "0.00"},      {4'999'999ns, "0.00"}, {5ms, "0.01"},
        {999'999'999ns, "1.00"}, {12345ms, "12.35"}, {100s, "100.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(seconds_text(c.time, 2), c.text) << c.text;
    // Zero decimals also drop the point, and 1.5 rounds up to 2; nine decimals keep a single
    // nanosecond.
    EXPECT_EQ(seconds_text(1500ms, 0), "2");
    EXPECT_EQ(seconds_text(1ns, 9), "0.000000001");
}

} // namespace
} // namespace runner
