#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>

// What the assistant hands its hook: a JSON object on standard input with `session_id` among
// other members (`transcript_path`, `cwd`, `hook_event_name`, `prompt`) in any order, compact or
// pretty-printed, and an environment whose TAMSA_SESSION_ID may be unset, the same id or another
// session's. The tool must take the payload's session_id and nothing else.
namespace stress {

struct HookPayload {
    std::string input;                      // the bytes written to standard input
    std::optional<std::string> env_session; // TAMSA_SESSION_ID, or unset
    std::string shape;                      // "pretty, 3 members, TAMSA_SESSION_ID unset"
};

// A payload naming `session`, drawn from `random`; `other` is another session's id for the
// environment to hold (a made-up one when empty).
HookPayload draw_hook_payload(std::mt19937_64& random, const std::string& session,
                              const std::string& other);

} // namespace stress
