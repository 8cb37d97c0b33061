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

// Messages claimed per look at the inbox: a crowded inbox is worked through in batches, each of
// them listed with bounded memory.
inline constexpr std::size_t claim_batch = 1000;

inline constexpr std::chrono::milliseconds min_pulse_interval{1};
inline constexpr std::chrono::milliseconds max_pulse_interval{60'000};
inline constexpr std::chrono::milliseconds default_pulse_interval{200};

// A listener told of changes in its folders looks on its own only this often (or once per pulse,
// when that is longer): a fallback for changes the system did not report.
inline constexpr std::chrono::milliseconds watched_pulse_interval{1000};

// How often a listener looks for claim folders whose owners died.
inline constexpr std::chrono::milliseconds recovery_interval{1000};

// A claim folder with neither messages nor a readable owner record is one being made, or whose
// maker died before it could claim anything; recovery removes it once it is this old.
inline constexpr std::chrono::minutes abandoned_folder_age{1};

// A file in staging/ is a send's message being written and flushed, for as long as a disk takes
// to write 1 MiB. Recovery removes one whose sender no longer runs once it is this old (a killed
// send), and any once it is stale_staging_age old (its sender's id went to another process).
inline constexpr std::chrono::minutes abandoned_staging_age{10};
inline constexpr std::chrono::hours stale_staging_age{1};

// How long a starting listener waits for the agent's previous listener to let go of the agent:
// one that was just killed (the system may take a moment to drop its lock) or one that is
// stopping. The wait for a stopping one grows by that listener's pulse.
inline constexpr std::chrono::milliseconds handover_patience{5000};

// How long a stopping listener waits for the reader of its output to take what it printed; what
// is left unread then goes back to the inbox. Well within stop_wait.
inline constexpr std::chrono::milliseconds reader_patience{2000};

// How long `stop` waits for the listener to end after filing its request; a listener that sees
// the request ends within a pulse (at once when it watches its folder).
inline constexpr std::chrono::milliseconds stop_wait{5000};

} // namespace tamsa::limits
