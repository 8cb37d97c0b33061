#include "runner/core/current_test.h"

namespace runner {

namespace {

// A plain pointer, read by signal handlers; the scope owns what it points at.
thread_local const TestContextScope* t_scope = nullptr;

} // namespace

void TestContext::helper_failed(const PanicPayload& payload) {
    const std::lock_guard lock(m_mutex);
    if (!m_helper_payload)
        m_helper_payload = payload;
    m_helper_failed.store(true, std::memory_order_release);
}

std::optional<PanicPayload> TestContext::helper_failure() const {
    // A passing test asks once, with nothing to find: no lock then.
    if (!m_helper_failed.load(std::memory_order_acquire))
        return std::nullopt;
    const std::lock_guard lock(m_mutex);
    return m_helper_payload;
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

std::optional<TestId> current_test_id() noexcept {
    const TestContextScope* scope = t_scope;
    if (scope == nullptr || scope->test() == nullptr)
        return std::nullopt;
    return scope->test()->id();
}

} // namespace runner
