#pragma once

#include <chrono>
#include <cstddef>

// Every size and time bound of the tool in one place; the help text prints them.
namespace tamsa::limits {

// Agent and sender names become path components.
inline constexpr std::size_t max_name_length = 128;

// A message body; `send` reads at most one byte more to tell that it is too large.
inline constexpr std::size_t max_body_size = std::size_t{1} << 20;

// The JSON payload that `hook-check` reads on standard input.
inline constexpr std::size_t max_hook_payload_size = std::size_t{64} << 10;

// A session id, from a hook payload, the environment or info.json.
inline constexpr std::size_t max_session_id_length = 128;

// A listener's info.json and a claim folder's owner.json.
inline constexpr std::size_t max_record_file_size = std::size_t{64} << 10;

// The header line in front of a stored message's body.
inline constexpr std::size_t max_message_header_size = std::size_t{4} << 10;

inline constexpr std::chrono::milliseconds min_pulse_interval{1};
inline constexpr std::chrono::milliseconds max_pulse_interval{60'000};
inline constexpr std::chrono::milliseconds default_pulse_interval{200};

} // namespace tamsa::limits
