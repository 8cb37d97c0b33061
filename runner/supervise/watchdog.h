#pragma once

#include "platform/process.h"
#include "runner/core/records.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace runner::supervise {

// Ends a worker when one of its tests runs past the time limit. Its thread sleeps until the
// earliest deadline of the running tests; it ends the worker at most once, and never once the
// worker is known to have ended (the process may be reaped then, and its id another's). A start
// that the worker could not tell (it was stopped, or its threads wedged, before it wrote) counts
// from the moment the worker's memory shows the test running: the thread looks there too.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    // The tests the worker's memory shows running; called under the watchdog's lock.
    using RunningNow = std::function<std::vector<TestId>()>;

    // Without a limit it watches nothing and makes no thread. Without `running_now` it learns of
    // starts from started() only.
    Watchdog(std::optional<Duration> limit, platform::ChildProcess& worker,
             RunningNow running_now = {});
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

    // Records the tests the worker's memory shows that no start has told yet.
    void look_at_running(Clock::time_point now);
    // Whether `id` has a deadline; under the lock.
    bool watches(TestId id) const;

    std::optional<Duration> m_limit;
    platform::ChildProcess& m_worker;
    RunningNow m_running_now;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::pair<TestId, Clock::time_point>> m_deadlines;
    bool m_stopped = false;
    std::optional<TestId> m_fired;
    std::thread m_thread;
};

} // namespace runner::supervise
