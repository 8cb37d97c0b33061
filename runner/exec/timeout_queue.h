#pragma once

#include "runner/core/records.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace runner {

// The running tests' warning deadlines, in start order. Every deadline is its test's start plus
// the same warning time, so the front one is always the earliest. An entry stays after its test
// has finished and is dropped once its deadline has been handled; entries hold no descriptor, so
// a long run keeps only a few bytes per test here.
class TimeoutQueue {
public:
    using Clock = std::chrono::steady_clock;

    void push(TestId id, Clock::time_point deadline);
    bool empty() const { return m_entries.empty(); }
    // The earliest deadline; the queue must not be empty.
    Clock::time_point front_deadline() const { return m_entries.front().deadline; }
    // Removes every entry whose deadline is not later than `now`, returning them in queue order.
    std::vector<TestId> pop_expired(Clock::time_point now);

    // `start + warning`, or the clock's last instant when that cannot be represented.
    static Clock::time_point deadline_after(Clock::time_point start, Duration warning);

private:
    struct Entry {
        TestId id;
        Clock::time_point deadline;
    };
    std::deque<Entry> m_entries;
};

} // namespace runner
