#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace runner {

// An unbounded channel with any number of senders and one receiver. It is never closed: a sender
// can always hand over its value, even when nobody will receive it any more. Senders share it
// through a std::shared_ptr.
template <class T> class Channel {
public:
    using Clock = std::chrono::steady_clock;

    void send(T value) {
        {
            const std::lock_guard lock(m_mutex);
            m_values.push_back(std::move(value));
        }
        m_ready.notify_one();
    }

    // Blocks until a value arrives.
    T receive() {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_values.empty(); });
        return take();
    }

    // Blocks until a value arrives or the deadline passes (a past deadline does not wait).
    std::optional<T> receive_until(Clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_until(lock, deadline, [&] { return !m_values.empty(); }))
            return std::nullopt;
        return take();
    }

private:
    T take() {
        T value = std::move(m_values.front());
        m_values.pop_front();
        return value;
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<T> m_values;
};

} // namespace runner
