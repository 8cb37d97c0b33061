#pragma once

#include "tests/stress_schedule.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a round of race_stress recorded, and the verdict on it: every message delivered exactly
// once over all listeners and hook-checks of the round, byte for byte, each sender's in the order
// sent, nothing left in the mailbox, and no tool launch that said or ended otherwise than it
// should.
namespace stress {

// One launch of the tool and what came of it.
struct Launch {
    // EndedHookCheck: a hook-check naming a session that was stopped, which is owed nothing.
    enum class Role { Listener, HookCheck, Stop, FinalHookCheck, EndedHookCheck };
    Role role = Role::Listener;
    std::size_t number = 0; // listener #1, hook-check #3, ... in the round
    std::string out;
    std::string err;
    std::optional<int> exit_code; // nothing when a signal ended it, or when it did not end
    std::optional<int> signal;
    bool killed = false; // by the round: its status and a cut last message are expected
    // Messages found in its claim folder right after it was killed: one it had printed may come
    // out once more, the tool's one window for a repeat.
    std::vector<std::size_t> claimed_at_kill;
    // What the round saw go wrong with it while it ran: ended early, did not end, ...
    std::vector<std::string> faults;
    // stop: it gave up waiting for a listener that took this long to end, in ms.
    double listener_end_ms = 0;
    // From its start to its end, in ms.
    double run_ms = 0;
    // How it was started, where the round drew it: a hook-check's payload and environment.
    std::string note;

    // Whether it hands messages over: every launch but stop.
    bool delivers() const { return role != Role::Stop; }
};

struct SendRecord {
    bool ran = false;
    std::optional<int> exit_code;
    std::string err;
};

// A file the mailbox still held after the final drain.
struct Leftover {
    std::string folder; // inbox, staging, claims/<claimer>, rejected
    std::string file;
    std::optional<std::size_t> message; // whose message it holds, when its header tells
};

struct History {
    std::vector<SendRecord> sends; // one for each planned message
    std::vector<Launch> launches;
    std::vector<Leftover> leftovers;
    std::vector<std::string> faults;    // the round's own: a listener that never came up, ...
    std::vector<std::size_t> contended; // messages both channels went for at once
    // Messages that only a hook-check could hand over: sent while the listener was held or gone,
    // and pending while a hook-check ran with the listener still held or gone.
    std::vector<std::size_t> owed_to_hook;
};

// Where one copy of a message came out.
struct Delivery {
    std::size_t launch = 0; // into History::launches
    std::size_t item = 0;   // its place in that output, from 1
    enum class State { Whole, Corrupted, Cut } state = State::Whole;
    std::string detail; // for a corrupted copy: how it differs
    // The last thing a killed process printed, while the message was still in its claim folder:
    // recovery hands it over again, so one more copy is the repeat that this kill allows.
    bool kill_window = false;
    // Out of a process that had no right to it: a hook-check of an ended session.
    bool misrouted = false;
};

struct MessageVerdict {
    std::vector<Delivery> deliveries;
    std::size_t whole = 0; // whole copies, less the repeats that kill windows explain
    bool stream = false;   // the one whole copy came from a listener
    bool corrupted = false;
    bool out_of_order = false;
    bool left_over = false;
    bool misrouted = false;
    bool acknowledged = true; // send exited 0

    bool failed() const {
        return acknowledged && (whole != 1 || corrupted || out_of_order || left_over || misrouted);
    }
};

struct Counts {
    std::uint64_t messages = 0;
    std::uint64_t stream = 0;
    std::uint64_t hook = 0;
    std::uint64_t both = 0;
    std::uint64_t neither = 0;
    std::uint64_t corrupted = 0;
    std::uint64_t out_of_order = 0;
    std::uint64_t left_over = 0;
    std::uint64_t misrouted = 0;
    std::uint64_t tool_faults = 0;
    std::uint64_t contended = 0;
    std::uint64_t contended_stream = 0;
    std::uint64_t contended_hook = 0;

    void add(const Counts& other);
    bool clean() const {
        return both == 0 && neither == 0 && corrupted == 0 && out_of_order == 0 && left_over == 0 &&
               misrouted == 0 && tool_faults == 0;
    }
    // "messages M: stream S, hook H, both B, neither Z, corrupted C, out of order O, left over L,
    // misrouted R, tool faults F"
    std::string text() const;
};

struct Verdict {
    std::vector<MessageVerdict> messages;
    std::vector<std::string> tool_faults; // one line each
    Counts counts;

    bool failed() const { return !counts.clean(); }
};

// The rendered form of a message, as the tool's README says it prints it. Written here again rather
// than taken from the tool's code, so that a fault in the tool's rendering cannot hide itself.
// Each delivery draws its own mark; parse_output puts the one the output shows in place of this.
inline constexpr std::string_view any_mark = "0000000000000000";
std::string rendered(const std::string& sender, const std::string& body,
                     std::string_view mark = any_mark);

// The output as the items the tool prints: each a whole message, a corrupted one, a cut one at
// the end, or bytes that are no message at all.
struct Item {
    std::optional<std::size_t> message; // by its sender; nothing for an unknown sender or garbage
    Delivery::State state = Delivery::State::Whole;
    bool garbage = false; // not a message header
    std::string detail;
};
std::vector<Item> parse_output(const Schedule& schedule, const std::vector<std::string>& rendered,
                               const std::string& out);

Verdict check(const Schedule& schedule, const History& history);

// The launch as the failure report names it: "listener #2".
std::string launch_name(const Launch& launch);

// What a failed round prints, without its first line and the replay command: the messages that
// went wrong with what was sent and what came out where, the tool faults, every launch's
// statuses and the schedule.
std::string describe_failure(const Schedule& schedule, const History& history,
                             const Verdict& verdict);

} // namespace stress
