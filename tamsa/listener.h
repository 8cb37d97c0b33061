#pragma once

#include "tamsa/delivery.h"
#include "tamsa/limits.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace tamsa {

struct ListenOptions {
    std::string agent;
    // Create the agent's mailbox when it is missing; without it a missing mailbox is an error,
    // which catches a mistyped agent name.
    bool setup = false;
    std::chrono::milliseconds pulse_interval = limits::default_pulse_interval;
};

// Paces the listener's looks at the mailbox. Every wait goes through wait_for_next(), so that a
// directory change notification (inotify, ReadDirectoryChangesW) can later end a wait early, with
// the pulse left as the fallback.
class Pulse {
public:
    explicit Pulse(std::chrono::milliseconds interval) : m_interval(interval) {}
    void wait_for_next();

private:
    std::chrono::milliseconds m_interval;
};

// Listens for the agent until `stop` asks this session to end: publishes info.json with a fresh
// session, then once per pulse claims and hands to `sink` every pending message. On a stop request
// it hands over what it has already claimed, withdraws info.json and returns. Messages still in the
// inbox then wait for the next delivery. `warn` receives one line per problem that does not end
// the listener. Throws on errors, after withdrawing info.json.
void run_listener(const std::filesystem::path& data_home, const ListenOptions& options,
                  const MessageSink& sink, const std::function<void(std::string_view)>& warn);

} // namespace tamsa
