#include "tamsa/read_tracker.h"

#include <algorithm>

namespace tamsa {

ReadTracker::ReadTracker(MessageSink out, BacklogProbe probe)
    : m_out(std::move(out)), m_probe(std::move(probe)) {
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

bool ReadTracker::hold(const std::string& name) {
    if (!m_tracking) {
        return false;
    }
    m_held.push_back({name, m_written});
    return true;
}

bool ReadTracker::holds(const std::string& name) const {
    return std::any_of(m_held.begin(), m_held.end(),
                       [&](const Printed& printed) { return printed.name == name; });
}

void ReadTracker::forget_taken(const ClaimFolder& claims, const platform::OutputBacklog& backlog) {
    const std::uint64_t taken = m_written > backlog.unread ? m_written - backlog.unread : 0;
    bool progress = false;
    while (!m_held.empty() && m_held.front().end <= taken) {
        claims.forget(m_held.front().name);
        m_held.pop_front();
        progress = true;
    }
    m_idle_settles = progress ? 0 : m_idle_settles + 1;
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

std::chrono::milliseconds ReadTracker::next_wait(std::chrono::milliseconds longest) const {
    const std::chrono::milliseconds wait{std::int64_t{1} << std::min(m_idle_settles, 16u)};
    return std::min(wait, longest);
}

} // namespace tamsa
