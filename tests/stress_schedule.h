#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What one round of race_stress does, drawn from the run's seed and the round's number alone, so
// that a failed round can be run again by itself. Times are in the run's unit, the machine's
// median run of hook-check, so that one schedule contends on a fast machine and under Wine alike.
namespace stress {

// The bytes a body is made of.
enum class Content {
    Text,   // printable ASCII in lines ended by a line feed
    Crlf,   // the same with carriage return and line feed, and no line ending at the end
    Binary, // every byte value, NUL and bytes that are not UTF-8 among them
};

struct PlannedMessage {
    std::size_t family = 0; // the sender s<family>; a family sends its messages one after another
    std::size_t length = 0; // body bytes, 0 to the tool's limit
    Content content = Content::Text;
    std::uint64_t fill = 0; // seeds the body's bytes
};

struct Step {
    enum class Kind {
        Listen,  // start a listener and wait for its info.json; `hold`: suspend it at once
        Hold,    // suspend the listener
        Release, // let it go on
        Send,    // send `messages`, each family's in order, the families at once; `background`:
                 // go on while they are sent (the next Send, Contend or Stop waits for them)
        Hooks,   // `count` hook-checks at once, waited for
        Contend, // start hook-check and let the held listener go `at` units into its run
        KillListener, // kill the listener `at` units from now (let go first when held)
        KillHook,     // start hook-check and kill it `at` units into its run
        Stop,  // `stop`; when the listener is held: filed, then `count` hook-checks, then the
               // listener let go, or killed (`kill`) before it could see the request; otherwise
               // `at` units after the step starts
        Pause, // wait `at` units
        // Let the held listener go and, once it has printed `count` more messages, file `stop`
        // while it hands the rest of its backlog over; then wait for its end.
        StopAfter,
        // Let the held listener go, hold it again once it has printed `count` more messages and
        // holds a claim (let go for a moment at a time until it does, 400 times at most),
        // for `stall_ms` (seconds, not units: recovery must judge a claimer by its process, not by
        // time), with `hooks` hook-checks meanwhile; then let it go.
        Stall,
        // A hook-check naming the session of the last listener that was stopped, as an old
        // conversation of the assistant still calls its hook: it must hand nothing over.
        EndedHook,
    };
    Kind kind = Kind::Pause;
    std::vector<std::size_t> messages; // Send
    bool background = false;           // Send
    bool hold = false;                 // Listen
    bool kill = false;                 // Stop
    std::size_t count = 0;             // Hooks, Stop, StopAfter, Stall
    double at = 0;                     // Contend, KillListener, KillHook, Stop, Pause
    double stall_ms = 0;               // Stall
    std::size_t hooks = 0;             // Stall
};

struct Schedule {
    std::vector<PlannedMessage> messages;
    std::vector<Step> steps;
    // Seeds the payloads and environments of the round's hook-checks, drawn in the order they
    // start (hook_payload.h).
    std::uint64_t hook_seed = 0;
};

// The round's schedule: the same seed and round number always give the same schedule.
Schedule make_schedule(std::uint64_t seed, std::uint64_t round);

// Rounds with a backlog past the listener's batch of 1,000: 1,001 to 1,200 short messages from up
// to eight senders.
constexpr std::size_t backlog_least = 1001;
constexpr std::size_t backlog_most = 1200;

// The sender of message `index`, which is also the message's token: "s<family>-<index>", three
// digits at least.
std::string sender_name(const Schedule& schedule, std::size_t index);

// The body of a planned message.
std::string body_of(const PlannedMessage& message);

// The steps in one line each, numbered from 1, with the messages they send.
std::string describe(const Schedule& schedule);

// A short description of a message: "4097 bytes of binary".
std::string describe(const PlannedMessage& message);

} // namespace stress
