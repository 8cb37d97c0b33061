#include "runner/core/bench_summary.h"

#include "runner/core/panic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace runner {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Percentile, InterpolatesBetweenNeighbours) {
    const std::vector<double> four = {1, 2, 3, 4};
    const std::vector<double> one = {7};
    const struct {
        const std::vector<double>* sorted;
        double pct;
        double expected;
    } cases[] = {
        {&four, 25, 1.75},
        {&four, 50, 2.5},
        {&four, 75, 3.25},
        {&four, 0, 1},
        {&four, 100, 4},
        {&four, 99, 3.97},
        {&one, 0, 7},
        {&one, 37.5, 7},
        {&one, 100, 7},
        // One element gives it before the percentage is looked at.
        {&one, 150, 7},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(percentile(*c.sorted, c.pct), c.expected) << c.pct;
}

TEST(Percentile, EmptyListOrPercentageOutOfRangeAborts) {
    const std::vector<double> two = {1, 2};
    EXPECT_THROW(percentile({}, 50), Panic);
    EXPECT_THROW(percentile(two, -0.5), Panic);
    EXPECT_THROW(percentile(two, 100.5), Panic);
    EXPECT_THROW(percentile(two, nan), Panic);
    EXPECT_THROW(Summary::of({}), Panic);
}

TEST(ExactSum, KeepsWhatPlainAdditionLoses) {
    const struct {
        std::vector<double> samples;
        double expected;
    } cases[] = {
        {std::vector<double>(10, 0.1), 1.0}, // plain addition gives 0.9999999999999999
        {{1e100, 1.0, -1e100}, 1.0},         // plain addition gives 0
        {{1e16, 1.0, 1.0}, 10000000000000002.0},
        {{1.5, 2.25, -0.75}, 3.0},
        {{0.0}, 0.0},
        {{}, 0.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(exact_sum(c.samples), c.expected);
}

struct Expected {
    double sum, min, max, mean, median, var, std_dev, std_dev_pct, median_abs_dev,
        median_abs_dev_pct, q1, q2, q3, iqr;
};

void expect_summary(const std::vector<double>& samples, const Expected& e) {
    const Summary s = Summary::of(samples);
    EXPECT_DOUBLE_EQ(s.sum, e.sum);
    EXPECT_DOUBLE_EQ(s.min, e.min);
    EXPECT_DOUBLE_EQ(s.max, e.max);
    EXPECT_DOUBLE_EQ(s.mean, e.mean);
    EXPECT_DOUBLE_EQ(s.median, e.median);
    EXPECT_DOUBLE_EQ(s.var, e.var);
    EXPECT_DOUBLE_EQ(s.std_dev, e.std_dev);
    EXPECT_DOUBLE_EQ(s.std_dev_pct, e.std_dev_pct);
    EXPECT_DOUBLE_EQ(s.median_abs_dev, e.median_abs_dev);
    EXPECT_DOUBLE_EQ(s.median_abs_dev_pct, e.median_abs_dev_pct);
    EXPECT_DOUBLE_EQ(s.quartiles[0], e.q1);
    EXPECT_DOUBLE_EQ(s.quartiles[1], e.q2);
    EXPECT_DOUBLE_EQ(s.quartiles[2], e.q3);
    EXPECT_DOUBLE_EQ(s.iqr, e.iqr);
}

// Expected values worked out by hand: for [1, 2, 3, 4] the squared differences from 2.5 add to 5,
// so var = 5/3; the absolute differences [1.5, 0.5, 0.5, 1.5] have median 1, so the MAD is 1.4826.
TEST(Summary, StatisticsOfFourSamples) {
    expect_summary({1, 2, 3, 4}, {10, 1, 4, 2.5, 2.5, 5.0 / 3.0, 1.2909944487358056,
                                  51.63977794943222, 1.4826, 59.304, 1.75, 2.5, 3.25, 1.5});
}

// Unsorted on purpose: the order statistics sort a copy. [5, 1, 9, 3, 7]: mean 5, squared
// differences 0 + 16 + 16 + 4 + 4 = 40 so var = 10; absolute differences [0, 4, 4, 2, 2] have
// median 2, so the MAD is 2.9652.
TEST(Summary, StatisticsOfUnsortedSamples) {
    expect_summary({5, 1, 9, 3, 7}, {25, 1, 9, 5, 5, 10, 3.1622776601683795, 63.245553203367585,
                                     2.9652, 59.304, 3, 5, 7, 4});
}

TEST(Summary, OneSample) {
    expect_summary({7}, {7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 7, 7, 7, 0});
}

TEST(Summary, ZeroSampleGivesNanPercentages) {
    const Summary s = Summary::of(std::vector<double>{0.0});
    EXPECT_EQ(s.median, 0.0);
    EXPECT_EQ(s.max - s.min, 0.0);
    EXPECT_TRUE(std::isnan(s.std_dev_pct));
    EXPECT_TRUE(std::isnan(s.median_abs_dev_pct));
}

TEST(Summary, NanIsPassedOverByMinAndMax) {
    const Summary s = Summary::of(std::vector<double>{nan, 3, 1});
    EXPECT_EQ(s.min, 1);
    EXPECT_EQ(s.max, 3);
    const Summary all_nan = Summary::of(std::vector<double>{nan, nan});
    EXPECT_TRUE(std::isnan(all_nan.min));
    EXPECT_TRUE(std::isnan(all_nan.max));
}

// Sorting follows the IEEE 754 total order: a positive NaN sorts last and a negative one first.
// (Interpolating next to a NaN or an infinity gives NaN, so the probes stay clear of them.)
TEST(Summary, OrderStatisticsUseTheTotalOrder) {
    const Summary positive_nan = Summary::of(std::vector<double>{nan, 3, 1, 2});
    EXPECT_EQ(positive_nan.quartiles[0], 1.75);
    EXPECT_TRUE(std::isnan(positive_nan.quartiles[2]));

    const Summary negative_nan = Summary::of(std::vector<double>{3, -nan, 1, 2});
    EXPECT_TRUE(std::isnan(negative_nan.quartiles[0]));
    EXPECT_EQ(negative_nan.quartiles[2], 2.25);

    const Summary infinities = Summary::of(std::vector<double>{inf, 7, -inf, 6, 5});
    EXPECT_EQ(infinities.quartiles[0], 5);
    EXPECT_EQ(infinities.median, 6);
}

} // namespace
} // namespace runner
