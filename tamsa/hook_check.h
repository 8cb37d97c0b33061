#pragma once

#include "tamsa/delivery.h"

#include <filesystem>
#include <optional>
#include <string>

// The assistant's hook: hands the pending messages of a session's agent to the hook's output.
namespace tamsa {

struct HookInput {
    // Standard input as read: at most limits::max_hook_payload_size + 1 bytes.
    std::string payload;
    // TAMSA_SESSION_ID, when set; empty counts as unset.
    std::optional<std::string> env_session_id;
};

// The session a hook names: the payload's string member `session_id`; when the payload is empty
// or has no such member, TAMSA_SESSION_ID. A payload that is too large, not JSON, not an object or
// whose `session_id` is not a usable string names none: guessing past a broken payload could hand
// messages to the wrong session. Throws std::runtime_error with a one-line reason.
std::string hook_session_id(const HookInput& input);

// Finds the agent whose listener published the hook's session, hands the claims of dead processes
// back to the inbox (recovery.h), claims the agent's pending messages and hands each one it wins
// to `sink`. Problems that did not stop it are in the report's `problems`. Throws
// std::runtime_error (or a system error) with a one-line reason; what it did not claim stays in
// the inbox, and what it claimed but could not hand over goes back there.
DeliveryReport run_hook_check(const std::filesystem::path& data_home, const HookInput& input,
                              const MessageSink& sink);

} // namespace tamsa
