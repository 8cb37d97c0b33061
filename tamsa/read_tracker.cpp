#include "tamsa/read_tracker.h"

#include "tamsa/limits.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace tamsa {
namespace {

using Clock = std::chrono::steady_clock;

// How often a wait for the reader looks for a stop request.
constexpr std::chrono::milliseconds stop_check_interval{50};

// A reader that is awake takes a message within microseconds: the wait yields at first, then
// sleeps ever longer, so that a stalled reader costs little.
void pause_for_reader(unsigned round) {
    if (round < 10) {
        std::this_thread::yield();
        return;
    }
    const unsigned doublings = std::min(round - 10, 9u); // 20 us up to about 10 ms
    std::this_thread::sleep_for(std::chrono::microseconds(20) * (1u << doublings));
}

} // namespace

ReadTracker::ReadTracker(MessageSink out, BacklogProbe probe, std::function<bool()> stop_wanted)
    : m_out(std::move(out)), m_probe(std::move(probe)), m_stop_wanted(std::move(stop_wanted)) {
    m_tracking = m_probe && m_probe().state != platform::OutputBacklog::State::Untracked;
}

void ReadTracker::write(std::string_view text) {
    try {
        m_out(text);
    } catch (const platform::StdWriteError& error) {
        m_written += error.written();
        throw;
    }
    m_written += text.size();
}

bool ReadTracker::hold(const ClaimFolder& claims, const std::string& name) {
    if (!m_tracking) {
        return false;
    }
    m_held.push_back({name, m_written});
    std::optional<Clock::time_point> stop_seen;
    Clock::time_point next_stop_check = Clock::now() + stop_check_interval;
    for (unsigned round = 0;; ++round) {
        if (!settle(claims)) {
            throw ReaderGone();
        }
        if (m_held.empty()) {
            return true;
        }
        const Clock::time_point now = Clock::now();
        if (m_stop_wanted && !stop_seen && now >= next_stop_check) {
            next_stop_check = now + stop_check_interval;
            if (m_stop_wanted()) {
                stop_seen = now;
            }
        }
        if (stop_seen && now - *stop_seen >= limits::reader_patience) {
            throw ReaderStalled();
        }
        pause_for_reader(round);
    }
}

bool ReadTracker::holds(const std::string& name) const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [&](const Printed& printed) { return printed.name == name; });
}

void ReadTracker::forget_taken(const ClaimFolder& claims, const platform::OutputBacklog& backlog) {
    const std::uint64_t taken = m_written > backlog.unread ? m_written - backlog.unread : 0;
    while (!m_held.empty() && m_held.front().end <= taken) {
        claims.forget(m_held.front().name);
        m_held.pop_front();
    }
}

bool ReadTracker::settle(const ClaimFolder& claims) {
    // With nothing held a closed pipe still tells that the reader has gone.
    if (!m_tracking) {
        return true;
    }
    const platform::OutputBacklog backlog = m_probe();
    switch (backlog.state) {
    case platform::OutputBacklog::State::Untracked:
        // The output stopped telling (it cannot become another file): what was written counts.
        for (const Printed& printed : m_held) {
            claims.forget(printed.name);
        }
        m_held.clear();
        return true;
    case platform::OutputBacklog::State::Open:
        forget_taken(claims, backlog);
        return true;
    case platform::OutputBacklog::State::Closed:
        forget_taken(claims, backlog);
        return false;
    }
    return true;
}

std::size_t ReadTracker::give_back_unread(const ClaimFolder& claims) {
    if (m_held.empty()) {
        return 0;
    }
    const platform::OutputBacklog backlog = m_probe();
    if (backlog.state != platform::OutputBacklog::State::Untracked) {
        forget_taken(claims, backlog);
    }
    const std::size_t unread = m_held.size();
    while (!m_held.empty()) {
        claims.give_back(m_held.front().name);
        m_held.pop_front();
    }
    return unread;
}

} // namespace tamsa
