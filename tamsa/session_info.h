#pragma once

#include "tamsa/data_home.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// A listener's session, published as <agent>/info.json so that hook-check can find the agent of a
// session and `stop` can address the running listener:
//
//   {"agent":"alice","session_id":"<32 hex digits>","pid":4242,"process_start":"<start mark>",
//    "started_at":"2026-12-16T00:30:05.123Z","started_at_ns":...,"pulse_interval_ms":200}
namespace tamsa {

struct SessionInfo {
    std::string agent;
    std::string session_id;
    std::uint32_t pid = 0;
    // The system's start mark of the listener process (platform/process_info.h); empty when
    // unknown.
    std::string process_start;
    std::uint64_t started_at_ns = 0;
    std::chrono::milliseconds pulse_interval{0};
};

// A fresh session id: 16 random bytes as 32 lower-case hex digits.
std::string new_session_id();

// Whether a session id read from a record is safe to use: it becomes part of file names (the
// stop request), so 1 to limits::max_session_id_length ASCII letters, digits, '_' and '-'.
bool is_usable_session_id(std::string_view id);

std::string encode_session_info(const SessionInfo& info);

// Nothing when the text is not an object with a valid agent name (names.h) as `agent` and a usable
// `session_id`.
std::optional<SessionInfo> decode_session_info(std::string_view text);

// Whether the session's listener process still runs; a record without a process id counts as
// running, since nothing says otherwise.
bool listener_is_running(const SessionInfo& info);

// Replaces info.json atomically: the new record is written and flushed beside it, then renamed
// over it, so a reader sees either the old record or the new one.
void publish_session_info(const AgentPaths& paths, const SessionInfo& info);

// The agent's current session; nothing when there is none or its record is unreadable as one.
// Throws on I/O errors.
std::optional<SessionInfo> read_session_info(const AgentPaths& paths);

// Removes info.json when it still names `session_id` (a newer listener may have replaced it).
void retract_session_info(const AgentPaths& paths, std::string_view session_id);

// The agent whose info.json names `session_id`, by looking at every agent's record.
std::optional<std::string> find_agent_of_session(const std::filesystem::path& data_home,
                                                 std::string_view session_id);

} // namespace tamsa
