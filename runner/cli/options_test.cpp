/*
 * Checks how time limits are compared, chosen by test category, and parsed from the text of an
 * environment variable. The parser is called directly with a made-up variable name, so no test
 * here touches the real environment. It returns either a threshold or an error message, and the
 * table test covers both results with one loop.
 */
#include "runner/cli/options.h"

#include "runner/cli/time_threshold.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace runner {
namespace {

using namespace std::chrono_literals;

TEST(TimeThreshold, BothBoundsInclusive) {
    const TimeThreshold t{50ms, 100ms};
    EXPECT_FALSE(t.is_warn(49ms));
    EXPECT_TRUE(t.is_warn(50ms));
    EXPECT_FALSE(t.is_critical(99ms));
    EXPECT_TRUE(t.is_critical(100ms));
    // 0 and 0: every time is critical.
    EXPECT_TRUE((TimeThreshold{0ms, 0ms}).is_critical(0ns));
}

TEST(TimeOptions, ThresholdPerCategory) {
    // Filled by position: ensure_time, then the unit, integration and doc pairs. The six times all
    // differ, so picking the wrong pair or the wrong bound fails a check.
    const TimeOptions options{false, {1ms, 2ms}, {3ms, 4ms}, {5ms, 6ms}};
    EXPECT_EQ(options.threshold_for(TestCategory::Unit).critical, 2ms);
    EXPECT_EQ(options.threshold_for(TestCategory::Integration).critical, 4ms);
    EXPECT_EQ(options.threshold_for(TestCategory::Doc).critical, 6ms);
    EXPECT_EQ(options.threshold_for(TestCategory::Unknown).warn, 60s);
    EXPECT_EQ(options.threshold_for(TestCategory::Unknown).critical, 120s);

    TestDescriptor desc;
    desc.test_category = TestCategory::Doc;
    // 5 ms reaches the doc warn time but not its critical time of 6 ms.
    EXPECT_FALSE(options.is_critical(desc, 5ms));
    EXPECT_TRUE(options.is_critical(desc, 6ms));
}

struct ThresholdCase {
    std::string value;
    // Holds the threshold for accepted input, or the full error text for refused input.
    std::variant<TimeThreshold, std::string> expected;
};

// Only the first comma splits: `1,2,3` gives `1` and `2,3`, and the second part is then no number.
// A plus sign is accepted, a leading blank or a minus sign is not. 18446744073709551616 is 2 to
// the power 64, one more than 64 unsigned bits can hold.
TEST(ParseTimeThreshold, Table) {
    const ThresholdCase cases[] = {
        {"500,2000", TimeThreshold{500ms, 2000ms}},
        {"0,0", TimeThreshold{0ms, 0ms}},
        {"+1,+1", TimeThreshold{1ms, 1ms}},
        {"100", "Duration variable V expected to have 2 numbers separated by comma, but got 100"},
        {"", "Duration variable V expected to have 2 numbers separated by comma, but got "},
        {"a,b", "Duration value in variable V is expected to be a number, but got a"},
        {"1,b", "Duration value in variable V is expected to be a number, but got b"},
        {" 1,2", "Duration value in variable V is expected to be a number, but got  1"},
        {"1,2,3", "Duration value in variable V is expected to be a number, but got 2,3"},
        {",5", "Duration value in variable V is expected to be a number, but got "},
        {"-1,5", "Duration value in variable V is expected to be a number, but got -1"},
        {"1,18446744073709551616",
         "Duration value in variable V is expected to be a number, but got 18446744073709551616"},
        {"20,10", "Test execution warn time should be less or equal to the critical time"},
    };
    for (const ThresholdCase& c : cases) {
        SCOPED_TRACE("value: '" + c.value + "'");
        const auto got = cli::parse_time_threshold("V", c.value);
        if (const auto* message = std::get_if<std::string>(&c.expected)) {
            // ASSERT leaves the test here on the wrong alternative; std::get would otherwise
            // throw.
            ASSERT_TRUE(std::holds_alternative<std::string>(got));
            EXPECT_EQ(std::get<std::string>(got), *message);
        } else {
            ASSERT_TRUE(std::holds_alternative<TimeThreshold>(got));
            // Compared field by field because TimeThreshold has no equality operator.
            EXPECT_EQ(std::get<TimeThreshold>(got).warn, std::get<TimeThreshold>(c.expected).warn);
            EXPECT_EQ(std::get<TimeThreshold>(got).critical,
                      std::get<TimeThreshold>(c.expected).critical);
        }
    }
}

TEST(ParseTimeThreshold, HugeValuesSaturateInsteadOfWrapping) {
    const auto got = cli::parse_time_threshold("V", "18446744073709551615,18446744073709551615");
    ASSERT_TRUE(std::holds_alternative<TimeThreshold>(got));
    // The input is the largest unsigned 64-bit number. Reinterpreted as signed it would be -1,
    // which this check would catch. Both fields then end at the same ceiling, so the warn time
    // still does not exceed the critical one.
    EXPECT_GT(std::get<TimeThreshold>(got).warn, Duration::zero());
    EXPECT_EQ(std::get<TimeThreshold>(got).warn, std::get<TimeThreshold>(got).critical);
}

} // namespace
} // namespace runner
