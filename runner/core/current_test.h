#pragma once

#include "runner/core/panic.h"
#include "runner/core/records.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

// The test that a thread works for: a test's own thread while its body runs, and the threads it
// starts through spawn_thread, also after the test has ended. A failure of such a helper thread is
// the test's failure, whether or not the test looks at what join() says; and a handler that sees
// the process end on a thread can name the test that ended it.
namespace runner {

class TestContext {
public:
    explicit TestContext(TestId id) : m_id(id) {}
    TestContext(const TestContext&) = delete;
    TestContext& operator=(const TestContext&) = delete;

    TestId id() const { return m_id; }

    // The test failed with `payload` and went on: a thread that it started through spawn_thread
    // failed, or a check of the expect_ kind on one of its threads did. The first one counts: it
    // is the test's failure when the test itself ends well.
    void failed_going_on(const PanicPayload& payload);
    std::optional<PanicPayload> failure_gone_on() const;

private:
    TestId m_id;
    std::atomic<bool> m_failed_going_on{false};
    mutable std::mutex m_mutex;
    std::optional<PanicPayload> m_payload_gone_on;
};

using TestContextRef = std::shared_ptr<TestContext>;

// Makes `test` the calling thread's test for the scope's life; the previous one is restored after.
class TestContextScope {
public:
    explicit TestContextScope(TestContextRef test);
    ~TestContextScope();
    TestContextScope(const TestContextScope&) = delete;
    TestContextScope& operator=(const TestContextScope&) = delete;

    const TestContextRef& test() const { return m_test; }

private:
    TestContextRef m_test;
    const TestContextScope* m_previous;
};

// The calling thread's test, or null.
TestContextRef current_test();

// Records on the calling thread's test (which must be set) a failure after which the thread goes
// on, and counts it for the thread (failures_gone_on_here).
void record_failure_going_on(const PanicPayload& payload);
// How many failures the calling thread has gone on from; a thread's start compares it with its end.
std::size_t failures_gone_on_here() noexcept;

// The id of the calling thread's test, for a signal handler: a plain read of the thread's storage,
// async-signal-safe.
std::optional<TestId> current_test_id() noexcept;

} // namespace runner
