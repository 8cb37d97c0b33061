#pragma once

#include "tamsa/data_home.h"

#include <cstdint>
#include <optional>
#include <string_view>

// The order of the messages sent to one agent, kept without trusting the wall clock.
namespace tamsa {

// The time part of the name of a message sent now (message.h): `now_ns`, the wall clock, unless
// an earlier send to the agent took that time or a later one (the clock stepped back since, or
// two sends met in one tick), then one more than the latest. Each sender's messages therefore
// sort in the order it sent them whatever the clock does between its sends. The latest stamp is
// kept in the agent's send.lock, read and written under its lock; an agent without one yet (made
// by an older tool) starts from the newest name in its inbox, so that messages already waiting
// keep their place before the new ones.
std::uint64_t take_send_stamp(const AgentPaths& paths, std::uint64_t now_ns);

// The stamp that send.lock holds, or nothing when its text is not one.
std::optional<std::uint64_t> parse_send_stamp(std::string_view text);

} // namespace tamsa
