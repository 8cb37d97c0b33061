/*
 * Runs small hand-written benchmark bodies through run_benchmark and run_once and checks the
 * outcome they lead to. Most successful bodies fill in the Bencher directly instead of timing
 * anything, so the expected summary and throughput are exact; one test goes through iter and the
 * real clock. The failing bodies check that output and failure reports reach the capture buffer or
 * the real streams, and that the capture sink is null again afterwards.
 */
#include "runner/bench/run_benchmark.h"

#include "runner/bench/bencher.h"
#include "runner/core/capture.h"
#include "runner/core/panic.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace runner {
namespace {

// With a panic marked as expected, a body that returns normally must still give Bench and one that
// panics must still give Failed.
TestDescriptor bench_desc() {
    TestDescriptor desc;
    desc.name = TestName::fixed("sort_10k").aligned(NamePadding::PadOnRight);
    desc.should_panic = ShouldPanic::yes(); // plays no part in a benchmark's verdict
    return desc;
}

// Min and max differ from an ordinary median (500 gives 499 and 502), so a test can tell that the
// whole summary was carried over and not just its median.
Summary summary_with_median(double median) {
    Summary summary;
    summary.median = median;
    summary.min = median - 1;
    summary.max = median + 2;
    return summary;
}

// Null when the outcome is not Bench. The pointer reaches into `outcome`, which must outlive its
// use.
const BenchSamples* samples_of(const TestOutcome& outcome) {
    const auto* bench = std::get_if<result::Bench>(&outcome.result);
    return bench ? &bench->samples : nullptr;
}

TEST(RunBenchmark, MeasuredBodyGivesItsSummaryAndThroughput) {
    // Throughput is bytes × 1000 ÷ whole nanoseconds: 1000 bytes in 500 ns give 2000. A median of
    // -3 counts as 1 ns, so 7 bytes give 7000, while 1e30 saturates the divisor and the quotient
    // rounds down to 0.
    const struct {
        double median;
        std::uint64_t bytes;
        std::size_t mb_s;
    } cases[] = {
        {500, 1000, 2000},
        {500.9, 1000, 2000},     // the fraction of the median is dropped
        {0.25, 1000, 1'000'000}, // below 1 ns counts as 1 ns
        {-3, 7, 7000},
        {3, 0, 0},
        {1e30, 1000, 0},
        // bytes × 1000 does not fit in 64 bits; the quotient does.
        {1000, 18'000'000'000'000'000'000u, 18'000'000'000'000'000'000u},
    };
    for (const auto& c : cases) {
        const TestOutcome outcome = run_benchmark(
            4, bench_desc(),
            [&](Bencher& b) -> TestReturn {
                // Each call gets a new Bencher, so nothing set by the previous row may be visible
                // here.
                EXPECT_EQ(b.mode, Bencher::Mode::Auto);
                EXPECT_FALSE(b.summary.has_value());
                EXPECT_EQ(b.bytes, 0u);
                b.summary = summary_with_median(c.median);
                b.bytes = c.bytes;
                return {};
            },
            true);
        const BenchSamples* samples = samples_of(outcome);
        ASSERT_NE(samples, nullptr) << c.median;
        EXPECT_EQ(samples->summary.median, c.median);
        EXPECT_EQ(samples->summary.max, summary_with_median(c.median).max);
        EXPECT_EQ(samples->mb_s, c.mb_s) << c.median;
        EXPECT_EQ(outcome.test_id, 4u);
        EXPECT_EQ(outcome.descriptor.name.text(), "sort_10k");
        EXPECT_FALSE(outcome.exec_time.has_value());
    }
}

// Bytes alone give no throughput: without a summary the rate is not computed and mb_s stays 0,
// even though the body succeeded.
TEST(RunBenchmark, BodyThatMeasuresNothingGivesAZeroSummary) {
    const TestOutcome outcome = run_benchmark(
        0, bench_desc(),
        [](Bencher& b) -> TestReturn {
            b.bytes = 100;
            return {};
        },
        true);
    const BenchSamples* samples = samples_of(outcome);
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->summary.median, 0);
    EXPECT_EQ(samples->summary.sum, 0);
    EXPECT_EQ(samples->summary.max - samples->summary.min, 0);
    EXPECT_EQ(samples->mb_s, 0u);
}

TEST(RunBenchmark, RealMeasurementThroughIter) {
    const TestOutcome outcome = run_benchmark(
        0, bench_desc(),
        [](Bencher& b) -> TestReturn {
            // The config must be changed before iter, which reads it when called. Three short
            // batches keep the test quick, and since real times vary, only their sign and order
            // are checked.
            b.config.samples = 3;
            b.config.calibration_batch = std::chrono::microseconds(100);
            b.config.sample_batch = std::chrono::microseconds(100);
            int x = 1;
            b.iter([&] { return x * 2; });
            return {};
        },
        true);
    const BenchSamples* samples = samples_of(outcome);
    ASSERT_NE(samples, nullptr);
    EXPECT_GE(samples->summary.min, 0);
    EXPECT_LE(samples->summary.min, samples->summary.max);
}

// Captured output and verdict of a body that fails in each way, with capture on and off.
TEST(RunBenchmark, FailingBodiesAreFailedWithTheirOutput) {
    const struct {
        const char* what;
        BenchFn fn;
        // Null skips the search for a report, as for the returned failure text.
        const char* report_part; // expected in the captured output
    } cases[] = {
        {"failure text",
         [](Bencher&) -> TestReturn {
             print_out("before\n");
             return "went wrong";
         },
         nullptr},
        {"panic",
         [](Bencher&) -> TestReturn {
             print_out("before\n");
             panic("bench exploded");
         },
         "bench exploded"},
        {"foreign exception",
         [](Bencher&) -> TestReturn {
             print_out("before\n");
             throw std::runtime_error("out of range");
         },
         "panicked at"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool capture : {true, false}) {
            // Both real streams are redirected around the run and restored before the
            // expectations, so failure messages of this test are not swallowed.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const TestOutcome outcome = run_benchmark(1, bench_desc(), c.fn, capture);
            const std::string real_out = testing::internal::GetCapturedStdout();
            const std::string real_err = testing::internal::GetCapturedStderr();

            EXPECT_TRUE(std::holds_alternative<result::Failed>(outcome.result));
            // The sink must be cleared however the body ended, or the next round would start with
            // a stale one.
            EXPECT_EQ(current_capture_sink(), nullptr);
            if (capture) {
                const std::string output = outcome.stdout_bytes.to_string();
                // The body prints before it fails, so its own text comes ahead of the report in
                // the shared buffer.
                EXPECT_TRUE(output.starts_with("before\n")) << output;
                if (c.report_part) {
                    EXPECT_NE(output.find(c.report_part), std::string::npos) << output;
                }
                EXPECT_EQ(real_out, "");
            } else {
                // With capture off the buffer is never installed as the sink, so it stays empty;
                // the printed text goes to stdout and the report to stderr.
                EXPECT_EQ(outcome.stdout_bytes.to_string(), "");
                EXPECT_EQ(real_out, "before\n");
                if (c.report_part) {
                    EXPECT_NE(real_err.find(c.report_part), std::string::npos) << real_err;
                }
            }
        }
    }
}

TEST(RunBenchmark, ClearsTheCaptureSinkAfterwards) {
    const TestOutcome outcome = run_benchmark(
        0, bench_desc(),
        [](Bencher& b) -> TestReturn {
            EXPECT_NE(current_capture_sink(), nullptr);
            print_out("measured quietly");
            b.summary = summary_with_median(10);
            return {};
        },
        true);
    EXPECT_EQ(current_capture_sink(), nullptr);
    // The buffer is emptied into the outcome after the sink has been cleared, and the text is
    // still complete.
    EXPECT_EQ(outcome.stdout_bytes.to_string(), "measured quietly");
}

// In Single mode iter calls its body once without timing it, and run_once hands back the
// function's own result: empty for a pass, the text for a failure.
TEST(RunOnce, RunsTheBodyOnceInSingleMode) {
    int calls = 0;
    const TestReturn passed = run_once([&](Bencher& b) -> TestReturn {
        EXPECT_EQ(b.mode, Bencher::Mode::Single);
        b.iter([&] { ++calls; });
        return {};
    });
    EXPECT_FALSE(passed.has_value());
    EXPECT_EQ(calls, 1);

    const TestReturn failed = run_once([](Bencher&) -> TestReturn { return "no good"; });
    EXPECT_EQ(failed, "no good");
}

} // namespace
} // namespace runner
