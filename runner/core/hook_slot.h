#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace runner {

// A process-wide hook that any thread may replace. Readers take a shared copy, so a hook running
// on one thread outlives its replacement by another.
template <class Hook> class HookSlot {
public:
    // Installs `hook`; an empty one clears the slot.
    void set(Hook hook) {
        auto installed = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr;
        const std::lock_guard lock(m_mutex);
        m_hook = std::move(installed);
    }

    // The installed hook, or null.
    std::shared_ptr<const Hook> get() const {
        const std::lock_guard lock(m_mutex);
        return m_hook;
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const Hook> m_hook;
};

} // namespace runner
