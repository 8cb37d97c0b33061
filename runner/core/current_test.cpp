#include "runner/core/current_test.h"

namespace runner {

namespace {

// A plain pointer, read by signal handlers; the scope owns what it points at.
thread_local const TestContextScope* t_scope = nullptr;

thread_local std::size_t t_failures_gone_on = 0;

} // namespace

void TestContext::failed_going_on(const PanicPayload& payload) {
    const std::lock_guard lock(m_mutex);
    if (!m_payload_gone_on)
        m_payload_gone_on = payload;
    m_failed_going_on.store(true, std::memory_order_release);
}

std::optional<PanicPayload> TestContext::failure_gone_on() const {
    // A passing test asks once, with nothing to find: no lock then.
    if (!m_failed_going_on.load(std::memory_order_acquire))
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    return m_payload_gone_on;
}

TestContextScope::TestContextScope(TestContextRef test)
    : m_test(std::move(test)), m_previous(t_scope) {
    t_scope = this;
}

TestContextScope::~TestContextScope() {
    t_scope = m_previous;
}

TestContextRef current_test() {
    return t_scope != nullptr ? t_scope->test() : nullptr;
}

void record_failure_going_on(const PanicPayload& payload) {
    ++t_failures_gone_on;
    if (t_scope != nullptr && t_scope->test() != nullptr)
        t_scope->test()->failed_going_on(payload);
}

std::size_t failures_gone_on_here() noexcept {
    return t_failures_gone_on;
}

std::optional<TestId> current_test_id() noexcept {
    const TestContextScope* scope = t_scope;
    if (scope == nullptr || scope->test() == nullptr)
        return std::nullopt;
    return scope->test()->id();
}

} // namespace runner
