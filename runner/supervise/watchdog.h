#pragma once

#include "platform/process.h"
#include "runner/core/records.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace runner::supervise {

// Ends a worker when one of its tests runs past the time limit. Its thread sleeps until the
// earliest deadline of the running tests; it ends the worker at most once, and never once the
// worker is known to have ended (the process may be reaped then, and its id another's).
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;

    // Without a limit it watches nothing and makes no thread.
    Watchdog(std::optional<Duration> limit, platform::ChildProcess& worker);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    void started(TestId id, Clock::time_point at);
    void finished(TestId id);
    // The worker has ended, or is about to be ended by its run: the watch is over. Returns the
    // test the watchdog ended the worker for, if it did.
    std::optional<TestId> stop();

private:
    void watch();

    std::optional<Duration> m_limit;
    platform::ChildProcess& m_worker;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // In start order, so the first one has the earliest deadline.
    std::vector<std::pair<TestId, Clock::time_point>> m_deadlines;
    bool m_stopped = false;
    std::optional<TestId> m_fired;
    std::thread m_thread;
};

} // namespace runner::supervise
