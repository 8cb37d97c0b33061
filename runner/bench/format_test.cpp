/*
 * Pins the exact text of both formatting functions with tables of inputs and expected strings, so
 * a change in spacing, padding or rounding shows up here.
 */
#include "runner/bench/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace runner {
namespace {

// 7000005.5 covers an inner group that is all zeros, and 999.994 and 1000.004 cover rounding on
// either side of a new group.
TEST(FormatThousands, GroupsByThousands) {
    const struct {
        double n;
        const char* text;
    } cases[] = {
        {1234567.891, "1,234,567.89"},
        {1005.5, "1,005.50"},
        {0.25, "0.25"},
        {1000000, "1,000,000.00"},
        {5.5, "5.50"},
        {0, "0.00"},
        {12, "12.00"},
        {999.994, "999.99"},
        {1000, "1,000.00"},
        {1000.004, "1,000.00"},
        {1000000000, "1,000,000,000.00"},
        {1234567890123.0, "1234,567,890,123.00"},
        {7000005.5, "7,000,005.50"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_thousands(c.n), c.text) << c.n;
}

// Sets just the fields that format_summary reads.
BenchSamples samples_of(double median, double min, double max, std::size_t mb_s) {
    BenchSamples samples;
    samples.summary.median = median;
    samples.summary.min = min;
    samples.summary.max = max;
    samples.mb_s = mb_s;
    return samples;
}

TEST(FormatSummary, MedianRightAlignedThenRangeThenThroughput) {
    // A single zero sample is also what run_benchmark summarises when a body measured nothing.
    const double zero[] = {0.0};
    BenchSamples measured_nothing;
    measured_nothing.summary = Summary::of(zero);
    // "500.00" has six characters, so eight spaces bring it to the field width of 14; its range is
    // 501 - 499.5 = 1.50.
    const struct {
        BenchSamples samples;
        const char* text;
    } cases[] = {
        {samples_of(1234567.891, 100, 112, 0), "  1,234,567.89 ns/iter (+/- 12.00)"},
        {measured_nothing, "          0.00 ns/iter (+/- 0.00)"},
        {samples_of(500, 499.5, 501, 2000), "        500.00 ns/iter (+/- 1.50) = 2000 MB/s"},
        // A median wider than the field is not cut.
        {samples_of(12345678901234.0, 0, 1005.5, 0), "12345,678,901,234.00 ns/iter (+/- 1,005.50)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_summary(c.samples), c.text);
}

} // namespace
} // namespace runner
