#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Who claims into a claim folder, recorded in its owner.json so that crash recovery can tell
// whether the owner still runs:
//
//   {"kind":"listener","pid":4242,"process_start":"<start mark>","started_at":"...",
//    "started_at_ns":...,"session_id":"..."}
namespace tamsa {

// The record's name inside the claim folder.
inline constexpr std::string_view owner_file_name = "owner.json";

struct ClaimOwner {
    std::string kind; // "listener" or "hook-check"
    std::uint32_t pid = 0;
    // The system's start mark of the process (platform/process_info.h), which tells the owner
    // apart from a later process that got the same id; empty when it could not be read.
    std::string process_start;
    std::uint64_t started_at_ns = 0;
    std::string session_id;
};

// The calling process as the owner of a claim folder.
ClaimOwner this_process_as_owner(std::string kind, std::string session_id);

std::string encode_claim_owner(const ClaimOwner& owner);

// Nothing when the text is not an object with a string `kind` and a positive `pid` that fits a
// process id; `process_start` and `session_id`, when present, must be strings.
std::optional<ClaimOwner> decode_claim_owner(std::string_view text);

// Whether the recorded owner still runs: its id is in use by the process that had its start mark.
bool owner_is_running(const ClaimOwner& owner);

} // namespace tamsa
