#pragma once

#include "tamsa/delivery.h"
#include "tamsa/limits.h"
#include "tamsa/read_tracker.h"

#include "platform/dir_watch.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tamsa {

using WarningSink = std::function<void(std::string_view)>;

struct ListenOptions {
    std::string agent;
    // Create the agent's mailbox when it is missing; without it a missing mailbox is an error,
    // which catches a mistyped agent name.
    bool setup = false;
    std::chrono::milliseconds pulse_interval = limits::default_pulse_interval;
    // Wake as soon as the inbox or the agent's folder changes. Without it, or when the system
    // refuses to watch, the listener looks once per pulse.
    bool watch_changes = true;
};

// Paces the listener's looks at the mailbox. With a directory watch, a look follows each change
// to the watched folders (a message moved into the inbox, a stop request filed), and the listener
// otherwise looks only every limits::watched_pulse_interval (or pulse, if longer), a fallback for
// changes the system did not report. Without a watch, or once it has become unreliable, it looks
// once per pulse.
class Pulse {
public:
    Pulse(std::chrono::milliseconds interval, std::optional<platform::DirWatch> watch,
          WarningSink warn);

    void wait_for_next();
    bool watching() const { return m_watch.has_value(); }

private:
    std::chrono::milliseconds m_interval;
    std::optional<platform::DirWatch> m_watch;
    WarningSink m_warn;
    bool m_warned_unreliable = false;
};

// Listens for the agent until `stop` asks this session to end. Takes the agent's listener lock
// (a second listener for an agent whose listener runs is refused, with the running one's pid),
// publishes info.json with a fresh session, starts watching the folders, hands the claims of dead
// processes back to the inbox (recovery.h), then at each look claims and hands to `sink` every
// pending message, and recovers again now and then. On a stop request it hands over what it has
// already claimed, withdraws info.json and returns. Messages still in the inbox then wait for the
// next delivery. `warn` receives one line per problem that does not end the listener. Throws on
// errors, after withdrawing info.json.
//
// With a `backlog` that follows the sink's reader (read_tracker.h), a printed message is removed
// once the reader has taken it, and only then is the next one printed; a stop waits
// limits::reader_patience for a reader that takes nothing, then gives the message back to the
// inbox and ends as stops do. When the reader has gone (a write fails as a broken pipe, or the
// backlog says so), every message it had not taken goes back to the inbox, and the listener throws,
// keeping info.json published: the session's next hook-check hands them over, and a new listener
// takes over as from a killed one.
void run_listener(const std::filesystem::path& data_home, const ListenOptions& options,
                  const MessageSink& sink, const WarningSink& warn,
                  const BacklogProbe& backlog = {});

} // namespace tamsa
