#include "runner/exec/timeout_queue.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

using namespace std::chrono_literals;
using Clock = TimeoutQueue::Clock;

TestDescriptor named(const char* name) {
    TestDescriptor desc;
    desc.name = TestName::fixed(name);
    return desc;
}

std::vector<std::string> names(const std::vector<std::pair<TestId, TestDescriptor>>& expired) {
    std::vector<std::string> out;
    for (const auto& [id, desc] : expired)
        out.push_back(std::to_string(id) + ":" + std::string(desc.name.text()));
    return out;
}

TEST(TimeoutQueueTest, ExpiresInStartOrderUpToNow) {
    const Clock::time_point t0{};
    TimeoutQueue queue;
    EXPECT_TRUE(queue.empty());
    queue.push(3, named("a"), t0 + 60s);
    queue.push(1, named("b"), t0 + 61s);
    queue.push(2, named("c"), t0 + 62s);
    EXPECT_EQ(queue.front_deadline(), t0 + 60s);

    EXPECT_TRUE(queue.pop_expired(t0 + 59s).empty());
    EXPECT_EQ(names(queue.pop_expired(t0 + 61s)), (std::vector<std::string>{"3:a", "1:b"}));
    EXPECT_EQ(queue.front_deadline(), t0 + 62s);
    EXPECT_TRUE(queue.pop_expired(t0 + 61s).empty()); // each entry is handed out once
    EXPECT_EQ(names(queue.pop_expired(t0 + 100s)), (std::vector<std::string>{"2:c"}));
    EXPECT_TRUE(queue.empty());
}

TEST(TimeoutQueueTest, ADeadlinePastTheClocksRangeIsItsLastInstant) {
    const Clock::time_point t0{};
    EXPECT_EQ(TimeoutQueue::deadline_after(t0, 60s), t0 + 60s);
    EXPECT_EQ(TimeoutQueue::deadline_after(Clock::time_point::max() - 1s, 60s),
              Clock::time_point::max());
}

} // namespace
} // namespace runner
