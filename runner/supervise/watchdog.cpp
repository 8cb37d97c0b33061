#include "runner/supervise/watchdog.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace runner::supervise {

Watchdog::Watchdog(std::optional<Duration> limit, platform::ChildProcess& worker,
                   RunningNow running_now)
    : m_limit(limit), m_worker(worker), m_running_now(std::move(running_now)) {
    if (m_limit)
        m_thread = std::thread([this] { watch(); });
}

Watchdog::~Watchdog() {
    stop();
}

void Watchdog::started(TestId id, Clock::time_point at) {
    if (!m_limit)
        return;
    {
        const std::lock_guard lock(m_mutex);
        if (watches(id))
            return; // seen in the worker's memory first
        m_deadlines.emplace_back(id, at + *m_limit);
    }
    m_changed.notify_one();
}

void Watchdog::finished(TestId id) {
    if (!m_limit)
        return;
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_deadlines, [id](const auto& entry) { return entry.first == id; });
}

std::optional<TestId> Watchdog::stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    return m_fired;
}

void Watchdog::look_at_running(Clock::time_point now) {
    // Under the lock, so that a test that finished meanwhile was taken off after this look: the
    // worker clears a test's slot before it tells the test's end.
    for (const TestId id : m_running_now()) {
        if (!watches(id))
            m_deadlines.emplace_back(id, now + *m_limit);
    }
}

bool Watchdog::watches(TestId id) const {
    return std::any_of(m_deadlines.begin(), m_deadlines.end(),
                       [id](const auto& entry) { return entry.first == id; });
}

void Watchdog::watch() {
    // How often the worker's memory is looked at, for the starts it could not tell.
    constexpr std::chrono::milliseconds look_every{100};
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped)
            return;
        const Clock::time_point now = Clock::now();
        if (m_running_now)
            look_at_running(now);
        const auto earliest =
            std::min_element(m_deadlines.begin(), m_deadlines.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; });
        if (earliest == m_deadlines.end() || now < earliest->second) {
            std::optional<Clock::time_point> wake;
            if (earliest != m_deadlines.end())
                wake = earliest->second;
            if (m_running_now && (!wake || now + look_every < *wake))
                wake = now + look_every;
            if (wake)
                m_changed.wait_until(lock, *wake);
            else
                m_changed.wait(lock);
            continue;
        }
        m_fired = earliest->first;
        try {
            m_worker.terminate();
        } catch (const std::system_error&) {
            // It could not be ended: its pipe stays open, and the run waits for the worker as it
            // would without a limit.
            m_fired.reset();
        }
        return;
    }
}

} // namespace runner::supervise
