#pragma once

#include <chrono>
#include <system_error>
#include <thread>

namespace tamsa {

// Runs `attempt` until it returns, retrying a failure with a system error a few times. On Windows
// a file that another process holds open (while it renames, replaces or reads it) refuses to be
// opened, moved or deleted for that moment; the holder lets go within microseconds.
template <typename Attempt> auto retry_while_busy(Attempt&& attempt) -> decltype(attempt()) {
    constexpr int attempts = 200;
    for (int i = 1;; ++i) {
        try {
            return attempt();
        } catch (const std::system_error&) {
            if (i == attempts) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace tamsa
