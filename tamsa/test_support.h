#pragma once

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tamsa/claim_owner.h"
#include "tamsa/data_home.h"
#include "tamsa/message.h"
#include "tamsa/session_info.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

// What the tests share: a data home inside a fresh temporary directory, a process that has ended,
// a listener's quick pulse and a message as the stream shows it.
namespace tamsa::testing {

// How long a test waits for something that should happen in milliseconds before it gives up
// and fails; only a guard against hanging, never a measure of speed.
inline constexpr std::chrono::seconds patience{60};

// A listener that looks for work every 10 ms, so that tests need not wait long.
inline const std::vector<std::string> fast_pulse = {"--pulse-interval", "10"};

// The mark that masked_marks puts in place of each delivery's own.
inline constexpr std::string_view masked_mark = "0000000000000000";

// A message from `sender` as a listener or hook-check prints it, with its mark masked.
inline std::string rendered(const std::string& sender, const std::string& body) {
    return render_message(Message{sender, 0, body}, masked_mark);
}

// `text` with the mark of every header and closing line (message.h) replaced by masked_mark, so
// that output can be compared with rendered().
inline std::string masked_marks(std::string_view text) {
    constexpr std::string_view header = "--- message from ";
    constexpr std::string_view closing = "--- end of message ";
    constexpr std::string_view tail = " ---";
    std::string out(text);
    for (std::size_t line = 0; line < out.size();) {
        std::size_t end = out.find('\n', line);
        if (end == std::string::npos) {
            end = out.size();
        }
        const std::string_view shown = std::string_view(out).substr(line, end - line);
        const bool framing = (shown.starts_with(header) || shown.starts_with(closing)) &&
                             shown.ends_with(tail) &&
                             shown.size() >= header.size() + masked_mark.size() + tail.size();
        if (framing) {
            const std::size_t mark = end - tail.size() - masked_mark.size();
            const bool hex = std::all_of(
                out.begin() + static_cast<std::ptrdiff_t>(mark),
                out.begin() + static_cast<std::ptrdiff_t>(end - tail.size()),
                [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
            if (hex && out[mark - 1] == ' ') {
                out.replace(mark, masked_mark.size(), masked_mark);
            }
        }
        line = end + 1;
    }
    return out;
}

class TempDataHome {
public:
    TempDataHome() : m_dir(platform::TempDir::create("tamsa_test")) {}

    std::filesystem::path root() const { return platform::u8path(m_dir.path()); }
    std::filesystem::path data_home() const { return root() / ".vorn"; }

private:
    platform::TempDir m_dir;
};

// The id of a process that has ended and been reaped: `program --help`, run to its end. Claims
// of such an owner are a dead process's.
inline std::uint32_t ended_process_id(const std::string& program) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.args = {"--help"};
    launch.stdin_mode = platform::StdioMode::Null;
    launch.stdout_mode = platform::StdioMode::Null;
    launch.stderr_mode = platform::StdioMode::Null;
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    const std::uint32_t pid = child.pid();
    child.wait();
    return pid;
}

// Looks every millisecond, for at most `patience`, until `holds()` does; whether it did.
template <class Condition>
bool poll_until(std::chrono::milliseconds patience, const Condition& holds) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!holds()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Waits until `path` exists; whether it does within `patience`. A listener publishes its session
// before it makes the session's claim folder, so a test that puts a file there waits for the
// folder first.
inline bool wait_for_path(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    return poll_until(patience, [&] {
        return platform::file_type(platform::path_text(path)) != platform::FileType::NotFound;
    });
}

// Waits until the claim folder's owner record is whole; whether it became so within `patience`.
// The listener writes the record in place after making the folder, so a test that kills the
// listener and then leaves a claim there waits for it first: a folder that holds messages without
// a readable owner is left alone by recovery, on purpose.
inline bool wait_for_claim_owner(const std::filesystem::path& folder,
                                 std::chrono::milliseconds patience) {
    const std::string record = platform::path_text(folder / owner_file_name);
    return poll_until(patience, [&] {
        std::optional<std::string> text;
        try {
            text = platform::read_file(record, 4096);
        } catch (const std::system_error&) {
            // being written (a sharing violation on Windows): look again
        }
        return text && decode_claim_owner(*text);
    });
}

// Waits for the session the agent's listener publishes, one whose id is not `replaced` when that
// is given (a listener taking over from that session's); nothing when patience runs out.
inline std::optional<SessionInfo> wait_for_session_info(const AgentPaths& paths,
                                                        std::string_view replaced = {}) {
    std::optional<SessionInfo> info;
    const bool published = poll_until(patience, [&] {
        info = read_session_info(paths);
        return info && info->session_id != replaced;
    });
    return published ? info : std::nullopt;
}

} // namespace tamsa::testing
