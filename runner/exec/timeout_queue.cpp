#include "runner/exec/timeout_queue.h"

namespace runner {

void TimeoutQueue::push(TestId id, TestDescriptor desc, Clock::time_point deadline) {
    m_entries.push_back({id, std::move(desc), deadline});
}

std::vector<std::pair<TestId, TestDescriptor>> TimeoutQueue::pop_expired(Clock::time_point now) {
    std::vector<std::pair<TestId, TestDescriptor>> expired;
    while (!m_entries.empty() && m_entries.front().deadline <= now) {
        expired.emplace_back(m_entries.front().id, std::move(m_entries.front().desc));
        m_entries.pop_front();
    }
    return expired;
}

TimeoutQueue::Clock::time_point TimeoutQueue::deadline_after(Clock::time_point start,
                                                             Duration warning) {
    const auto step = std::chrono::duration_cast<Clock::duration>(warning);
    if (start > Clock::time_point::max() - step)
        return Clock::time_point::max();
    return start + step;
}

} // namespace runner
