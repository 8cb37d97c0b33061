#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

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
        m_ready.wait(lock, [&] { return m_head < m_values.size(); });
        T value = std::move(m_values[m_head]);
        advance();
        return value;
    }

    // Blocks until a value arrives or the deadline passes (a past deadline does not wait).
    std::optional<T> receive_until(Clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        std::optional<T> value;
        if (m_ready.wait_until(lock, deadline, [&] { return m_head < m_values.size(); })) {
            value.emplace(std::move(m_values[m_head]));
            advance();
        }
        return value;
    }

private:
    // The values wait in a vector that keeps its capacity, so that a send allocates nothing once
    // the channel has held as many values as are usually in flight. Taken values are dropped when
    // the receiver has caught up, or when they are the larger part of the vector. A value is moved
    // straight into what the receiver returns: an outcome is large.
    void advance() {
        ++m_head;
        if (m_head == m_values.size()) {
            m_values.clear();
            m_head = 0;
        } else if (m_head >= compact_after && m_head * 2 >= m_values.size()) {
            m_values.erase(m_values.begin(),
                           m_values.begin() + static_cast<std::ptrdiff_t>(m_head));
            m_head = 0;
        }
    }

    static constexpr std::size_t compact_after = 64;

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<T> m_values;
    std::size_t m_head = 0; // the next value to take
};

} // namespace runner
