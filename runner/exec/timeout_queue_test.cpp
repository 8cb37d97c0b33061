/*
 * Drives the queue with made-up time points counted from the clock's epoch, so nothing sleeps or
 * reads the real clock, and each expectation depends on the pops before it.
 */
#include "runner/exec/timeout_queue.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

using namespace std::chrono_literals;
using Clock = TimeoutQueue::Clock;

TEST(TimeoutQueueTest, ExpiresInStartOrderUpToNow) {
    const Clock::time_point t0{};
    TimeoutQueue queue;
    EXPECT_TRUE(queue.empty());
    queue.push(3, t0 + 60s);
    queue.push(1, t0 + 61s);
    queue.push(2, t0 + 62s);
    EXPECT_EQ(queue.front_deadline(), t0 + 60s);

    EXPECT_TRUE(queue.pop_expired(t0 + 59s).empty());
    // The bound is inclusive: the entry due at exactly 61s leaves together with the one due at
    // 60s.
    EXPECT_EQ(queue.pop_expired(t0 + 61s), (std::vector<TestId>{3, 1}));
    EXPECT_EQ(queue.front_deadline(), t0 + 62s);
    EXPECT_TRUE(queue.pop_expired(t0 + 61s).empty()); // each entry is handed out once
    EXPECT_EQ(queue.pop_expired(t0 + 100s), (std::vector<TestId>{2}));
    EXPECT_TRUE(queue.empty());
}

TEST(TimeoutQueueTest, ADeadlinePastTheClocksRangeIsItsLastInstant) {
    const Clock::time_point t0{};
    EXPECT_EQ(TimeoutQueue::deadline_after(t0, 60s), t0 + 60s);
    // Only one second is left before the maximum, so a plain addition of 60s would overflow.
    EXPECT_EQ(TimeoutQueue::deadline_after(Clock::time_point::max() - 1s, 60s),
              Clock::time_point::max());
}

} // namespace
} // namespace runner
