#include "runner/bench/bencher.h"

#include <gtest/gtest.h>

#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;

// A batch runner with known costs: records the iteration counts it was asked for and reports
// `ns_for(call, iterations)`.
struct FakeBatches {
    std::function<double(std::size_t call, std::uint64_t iterations)> ns_for;
    std::vector<std::uint64_t> asked;

    BatchRunner runner() {
        return [this](std::uint64_t iterations) {
            const double ns = ns_for(asked.size(), iterations);
            asked.push_back(iterations);
            return std::chrono::nanoseconds(static_cast<std::int64_t>(ns));
        };
    }
};

TEST(Measure, CalibratesThenTakesSamplesOfTheTargetLength) {
    FakeBatches fake{[](std::size_t, std::uint64_t n) { return 100.0 * static_cast<double>(n); },
                     {}};
    const Summary s = measure(fake.runner());

    // Doubling from 1 reaches 10 ms at 2^17 iterations of 100 ns.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t n = 1; n <= (1u << 17); n *= 2)
        expected.push_back(n);
    // 20 ms per sample at 100 ns is 200,000 iterations, 50 times.
    expected.insert(expected.end(), 50, 200'000);
    EXPECT_EQ(fake.asked, expected);

    EXPECT_EQ(s.median, 100);
    EXPECT_EQ(s.min, 100);
    EXPECT_EQ(s.max, 100);
    EXPECT_EQ(s.sum, 5000);
}

TEST(Measure, SlowBodyRunsOncePerSample) {
    FakeBatches fake{[](std::size_t, std::uint64_t n) { return 50e6 * static_cast<double>(n); },
                     {}};
    MeasureConfig config;
    config.samples = 10;
    const Summary s = measure(fake.runner(), config);
    EXPECT_EQ(fake.asked, std::vector<std::uint64_t>(11, 1));
    EXPECT_EQ(s.median, 50e6);
}

TEST(Measure, OutliersArePulledInToThePercentiles) {
    // After calibration (one batch of 20 ms), samples alternate 90 and 110 ns per iteration, with
    // one preempted batch far above and one impossibly fast batch far below.
    FakeBatches fake{[](std::size_t call, std::uint64_t n) {
                         const double per = call == 0    ? 20e6
                                            : call == 7  ? 1e6
                                            : call == 30 ? 1
                                            : call % 2   ? 90
                                                         : 110;
                         return per * static_cast<double>(n);
                     },
                     {}};
    const Summary s = measure(fake.runner());
    ASSERT_EQ(fake.asked.size(), 51u);
    EXPECT_EQ(s.min, 90);
    EXPECT_EQ(s.max, 110);
    EXPECT_EQ(s.median, 100);
}

TEST(Bencher, SingleModeRunsTheBodyOnce) {
    Bencher bencher(Bencher::Mode::Single);
    int calls = 0;
    bencher.iter([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(bencher.summary.has_value());
}

TEST(Bencher, AutoModeMeasuresTheBody) {
    Bencher bencher(Bencher::Mode::Auto);
    // Short batches keep the test quick; the real clock is read.
    bencher.config.samples = 5;
    bencher.config.calibration_batch = 200us;
    bencher.config.sample_batch = 200us;
    std::uint64_t calls = 0;
    std::uint64_t input = 12345;
    bencher.iter([&] {
        ++calls;
        black_box(input);
        return input * 3 + 1;
    });
    ASSERT_TRUE(bencher.summary.has_value());
    EXPECT_GE(calls, 5u + 1u);
    EXPECT_LE(bencher.summary->min, bencher.summary->median);
    EXPECT_LE(bencher.summary->median, bencher.summary->max);
    EXPECT_GE(bencher.summary->min, 0.0);
}

} // namespace
} // namespace runner
