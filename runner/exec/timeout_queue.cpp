/*
 * Queues test deadlines at the back and expires them from the front, capping those past the
 * clock's range.
 */
#include "runner/exec/timeout_queue.h"

namespace runner {

void TimeoutQueue::push(TestId id, Clock::time_point deadline) {
    m_entries.push_back({id, deadline});
}

std::vector<TestId> TimeoutQueue::pop_expired(Clock::time_point now) {
    std::vector<TestId> expired;
    // Stops at the first later deadline, so pushes must come in deadline order.
    while (!m_entries.empty() && m_entries.front().deadline <= now) {
        expired.push_back(m_entries.front().id);
        m_entries.pop_front();
    }
    return expired;
}

TimeoutQueue::Clock::time_point TimeoutQueue::deadline_after(Clock::time_point start,
                                                             Duration warning) {
    const auto step = std::chrono::duration_cast<Clock::duration>(warning);
    // Subtracting avoids overflow in the check itself, for a non-negative step: with max 100 and
    // step 30, start 71 gives 100.
    if (start > Clock::time_point::max() - step)
        return Clock::time_point::max();
    return start + step;
}

} // namespace runner
