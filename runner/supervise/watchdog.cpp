#include "runner/supervise/watchdog.h"

#include <algorithm>
#include <system_error>

namespace runner::supervise {

Watchdog::Watchdog(std::optional<Duration> limit, platform::ChildProcess& worker)
    : m_limit(limit), m_worker(worker) {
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

void Watchdog::watch() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_stopped)
            return;
        if (m_deadlines.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto [id, deadline] = m_deadlines.front();
        if (Clock::now() < deadline) {
            m_changed.wait_until(lock, deadline);
            continue;
        }
        m_fired = id;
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
