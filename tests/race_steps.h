#pragma once

#include "platform/process.h"
#include "runner/core/source_place.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

// The steps of a race that the registered test and race_stress share: naming, reading the
// session back, sending, capturing the stream child's output and counting the token.
namespace race {

// The stream child's output as whole lines, each ended by one line feed. Shared by the thread that
// drives the race and the stream reader; a copy taken under the lock never holds half a line.
class StreamBuffer {
public:
    void append_line(std::string_view line);
    void append(std::string_view bytes);
    std::size_t size();
    // Aborts the running test when the lock cannot be taken.
    std::string copy(runner::SourcePlace loc = runner::SourcePlace::current());

private:
    std::mutex m_mutex;
    std::string m_text;
};

// "{prefix}_{pid}_{nanoseconds since the Unix epoch}", 0 for a clock before the epoch.
std::string unique_name(std::string_view prefix);

// How read_stream copies: as text lines, or every byte as it comes.
enum class Capture { Lines, Bytes };

// Copies the stream child's output into the buffer line by line, a carriage return before a line
// feed dropped. Stops at the end of the output, at a read error, or at the first line that is not
// valid UTF-8; reports nothing. With Capture::Bytes every byte is copied as read, until the end
// of the output or a read error.
void read_stream(platform::ReadPipe& pipe, StreamBuffer& buffer, Capture capture = Capture::Lines);

// The session id from the listener's info.json, read once. Aborts with "info.json missing",
// "info.json parse" or "session_id field missing", reported at the caller's place.
std::string read_session_id(const std::string& info_path,
                            runner::SourcePlace loc = runner::SourcePlace::current());

// Where the listener of `agent` keeps its info.json in the isolated home.
std::string info_json_path(const std::string& home, const std::string& agent);

struct SendResult {
    std::int32_t exit_code; // -1 when the platform reports none
    std::string err;        // standard error, invalid UTF-8 replaced by U+FFFD
};

// Sends `body` to the agent as `sender` and waits for `send` to exit. A launch that fails aborts
// the running test, reported at the caller's place.
SendResult send_message(const std::string& home, const std::string& agent, const std::string& body,
                        const std::string& sender = "racesender",
                        runner::SourcePlace loc = runner::SourcePlace::current());

// Non-overlapping occurrences, each search resuming after the end of the previous match.
std::size_t count_occurrences(std::string_view text, std::string_view token);

} // namespace race
