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
//   {"agent":"alice","session_id":"<32 hex digits>","pid":4242,
//    "started_at":"2026-12-16T00:30:05.123Z","started_at_ns":...,"pulse_interval_ms":200}
namespace tamsa {

struct SessionInfo {
    std::string agent;
    std::string session_id;
    std::uint32_t pid = 0;
    std::uint64_t started_at_ns = 0;
    std::chrono::milliseconds pulse_interval{0};
};

// A fresh session id: 16 random bytes as 32 lower-case hex digits.
std::string new_session_id();

std::string encode_session_info(const SessionInfo& info);

// Nothing when the text is not an object with a string `session_id` and `agent`.
std::optional<SessionInfo> decode_session_info(std::string_view text);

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
