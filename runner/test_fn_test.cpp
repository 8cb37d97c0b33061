/*
 * Checks that as_test and as_bench turn plain functions of each accepted kind into table entries.
 * The small functions below stand for the kinds: no result, a TestReturn, integer statuses of
 * several types, a panic and a benchmark.
 */
#include "runner/test_fn.h"

#include "runner/core/capture.h"
#include "runner/core/panic.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

int g_calls = 0;

void returns_nothing() {
    ++g_calls;
}
TestReturn returns_failure() {
    return "failure text";
}
TestReturn returns_success() {
    return std::nullopt;
}
int status_zero() {
    return 0;
}
int status_three() {
    return 3;
}
long status_negative() {
    return -2;
}
unsigned char status_byte() {
    return 255;
}
void aborts() {
    panic("aborted");
}
void measures(Bencher& bencher) {
    bencher.bytes = 7;
}

TEST(TestFnTest, PlainFunctionsStandInTheTable) {
    // The counter is global, so it is cleared here to keep the count right when the test is
    // repeated in one process.
    g_calls = 0;
    EXPECT_EQ(as_test<returns_nothing>(), std::nullopt);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(as_test<returns_failure>(), "failure text");
    EXPECT_EQ(as_test<returns_success>(), std::nullopt);
    EXPECT_EQ(as_test<status_zero>(), std::nullopt);
    EXPECT_EQ(as_test<status_three>(), "the test returned a termination value with a non-zero "
                                       "status code (3) which indicates a failure");
    EXPECT_EQ(as_test<status_negative>(), "the test returned a termination value with a non-zero "
                                          "status code (-2) which indicates a failure");
    // The status is widened to long long before it is printed, so an unsigned char of 255 reads as
    // the number 255, not as a character.
    EXPECT_EQ(as_test<status_byte>(), "the test returned a termination value with a non-zero "
                                      "status code (255) which indicates a failure");
    const StaticTestFn fn = as_test<returns_nothing>;
    EXPECT_EQ(fn(), std::nullopt);
}

TEST(TestFnTest, AbortsPassThrough) {
    auto buffer = std::make_shared<CaptureBuffer>();
    const CaptureRef previous = set_capture_sink(buffer); // keep the report off the console
    EXPECT_THROW(as_test<aborts>(), Panic);
    // EXPECT_THROW records a failure without leaving the test, so the earlier sink is put back
    // even when no Panic arrives.
    set_capture_sink(previous);
}

TEST(TestFnTest, BenchmarkFunctionsTakeTheBencher) {
    Bencher bencher(Bencher::Mode::Single);
    const StaticBenchFn fn = as_bench<measures>;
    EXPECT_EQ(fn(bencher), std::nullopt);
    EXPECT_EQ(bencher.bytes, 7u);
}

} // namespace
} // namespace runner
