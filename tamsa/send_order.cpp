/*
 * Chooses a message's time part while holding the agent's lock file, so that senders take turns at
 * the read, the choice and the write. The stamp stored in that file is the reference; if its text
 * does not parse, the newest name in the inbox serves instead. The chosen stamp is written back
 * before the lock goes, so the next sender starts from it.
 */
#include "tamsa/send_order.h"

#include "tamsa/message.h"

#include "platform/file.h"
#include "platform/file_lock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

namespace tamsa {
namespace {

constexpr std::size_t stamp_digits = 20;

// A sender holds the lock for a read and a write; a holder that long is stuck, not busy.
constexpr std::chrono::milliseconds lock_patience{10'000};

// The newest time part among the inbox's message names; 0 for an empty inbox.
std::uint64_t newest_pending_stamp(const AgentPaths& paths) {
    std::uint64_t newest = 0;
    platform::list_directory(
        platform::path_text(paths.inbox), [&](const platform::DirEntry& entry) {
            if (!is_message_file_name(entry.name)) {
                return;
            }
            if (const std::optional<std::uint64_t> stamp =
                    parse_send_stamp(std::string_view(entry.name).substr(0, stamp_digits))) {
                newest = std::max(newest, *stamp);
            }
        });
    return newest;
}

} // namespace

std::optional<std::uint64_t> parse_send_stamp(std::string_view text) {
    if (text.size() != stamp_digits) {
        return std::nullopt;
    }
    std::uint64_t stamp = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), stamp);
    // Twenty digits can exceed 64 bits, which sets an error; a non-digit further in stops the
    // parse before the end.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return stamp;
}

std::uint64_t take_send_stamp(const AgentPaths& paths, std::uint64_t now_ns) {
    const platform::FileLock lock =
        platform::FileLock::lock(platform::path_text(paths.send_lock), lock_patience);
    // Asking for one character beyond a stamp's length lets the size check reject a longer text.
    const std::optional<std::uint64_t> last = parse_send_stamp(lock.read(stamp_digits + 1));
    const std::uint64_t latest = last ? *last : newest_pending_stamp(paths);
    std::uint64_t stamp = now_ns;
    // With latest 9000 and now 5000 the stamp is 9001; at the 64-bit maximum it stays put, as
    // adding one would wrap to 0.
    if (latest >= now_ns) {
        stamp = latest == std::numeric_limits<std::uint64_t>::max() ? latest : latest + 1;
    }
    char text[stamp_digits + 1];
    std::snprintf(text, sizeof text, "%020llu", static_cast<unsigned long long>(stamp));
    lock.overwrite(std::string_view(text, stamp_digits));
    return stamp;
}

} // namespace tamsa
