/*
 * Turns the argument list into one Command value, or throws UsageError at the first problem found,
 * and builds the texts that explain the usage. The first argument picks the command; poll, which
 * alone takes options, has its own parser, while the others need an exact number of arguments.
 * Agent and sender names pass a check before they are stored in a command. The parser touches no
 * files and prints nothing, so acting on the result is left to the caller.
 */
#include "tamsa/command_line.h"

#include "tamsa/names.h"
#include "tamsa/quote.h"

#include <charconv>

namespace tamsa {
namespace {

// Hands the name back unchanged, so that the check can stand right where a command is filled in.
// `role` serves the error text alone.
std::string checked_name(const std::string& name, const char* role) {
    if (auto problem = name_problem(name)) {
        throw UsageError(std::string("invalid ") + role + " name " + quoted_excerpt(name) + ": " +
                         *problem);
    }
    return name;
}

// Takes plain decimal digits within the limits, both bounds included. std::from_chars skips no
// blanks and stops at the first character that is not a digit, so `end` has to reach the end of
// the text: "250ms" stops at the "m" and is refused. A number too large for long long comes back
// as an error, not as a wrapped value.
std::chrono::milliseconds parse_pulse_interval(const std::string& text) {
    long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    bool in_range = error == std::errc() && end == text.data() + text.size() &&
                    value >= limits::min_pulse_interval.count() &&
                    value <= limits::max_pulse_interval.count();
    // The sign test does not depend on the bounds: from_chars reads "-0" as 0, which a minimum of
    // 0 would let through.
    if (!in_range || text.empty() || text.front() == '-' || text.front() == '+') {
        throw UsageError("--pulse-interval takes milliseconds from " +
                         std::to_string(limits::min_pulse_interval.count()) + " to " +
                         std::to_string(limits::max_pulse_interval.count()) + ", not " +
                         quoted_excerpt(text));
    }
    return std::chrono::milliseconds(value);
}

// `count` includes the command's own name, so `send AGENT SENDER` is 3. `args` must not be empty,
// since the error text reads args[0].
void expect_count(const std::vector<std::string>& args, std::size_t count) {
    if (args.size() != count) {
        throw UsageError("wrong number of arguments for " + args[0]);
    }
}

// Expects args[0] to be "poll". The agent and the mode have fixed places and options come after
// them: `poll --setup bob listen` fails with "bob" as an unknown mode. The size check has to come
// first, as it guards the reads of args[1] and args[2].
ListenCommand parse_poll(const std::vector<std::string>& args) {
    if (args.size() < 3) {
        throw UsageError("poll needs an agent and the mode listen");
    }
    if (args[2] != "listen") {
        throw UsageError("unknown poll mode " + quoted_excerpt(args[2]) +
                         " (there is only listen)");
    }
    // Options that are not given keep the values ListenOptions starts with.
    ListenCommand command;
    command.options.agent = checked_name(args[1], "agent");
    bool pulse_seen = false;
    for (std::size_t i = 3; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string value;
        // Repeating this flag changes nothing, so it is accepted; the `continue` keeps it away
        // from the interval handling below, which would parse an empty value.
        if (arg == "--setup") {
            command.options.setup = true;
            continue;
        }
        if (arg == "--pulse-interval") {
            if (i + 1 == args.size()) {
                throw UsageError("--pulse-interval needs a value in milliseconds");
            }
            // Advancing `i` uses up the value, so the loop does not take it for an option.
            // Whatever follows counts as the value: `--pulse-interval --setup` fails as a bad
            // number.
            value = args[++i];
        } else if (arg.starts_with("--pulse-interval=")) {
            // The first '=' is the one that ends the option's name. `--pulse-interval=` gives an
            // empty value, which parse_pulse_interval refuses.
            value = arg.substr(arg.find('=') + 1);
        } else {
            throw UsageError("unknown option " + quoted_excerpt(arg) + " for poll");
        }
        // Both spellings end up here, so mixing them counts as a repeat too. The test precedes the
        // parsing, so a second interval is reported as a repeat even when its value is malformed.
        if (pulse_seen) {
            throw UsageError("--pulse-interval given twice");
        }
        pulse_seen = true;
        command.options.pulse_interval = parse_pulse_interval(value);
    }
    return command;
}

} // namespace

// Command names match exactly, case included. The empty check must stay ahead of the read of
// args[0].
Command parse_command_line(const std::vector<std::string>& args) {
    if (args.empty()) {
        throw UsageError("no command given");
    }
    const std::string& name = args[0];
    // Help is recognised in first place and alone: `poll --help` goes to the poll parser, which
    // asks for an agent and a mode.
    if (name == "--help" || name == "-h") {
        expect_count(args, 1);
        return HelpCommand{};
    }
    if (name == "poll") {
        return parse_poll(args);
    }
    if (name == "send") {
        expect_count(args, 3);
        // Braced initialisers are evaluated left to right, so when both names are bad the agent's
        // is the one reported.
        return SendCommand{checked_name(args[1], "agent"), checked_name(args[2], "sender")};
    }
    if (name == "hook-check") {
        expect_count(args, 1);
        return HookCheckCommand{};
    }
    if (name == "stop") {
        expect_count(args, 2);
        return StopCommand{checked_name(args[1], "agent")};
    }
    throw UsageError("unknown command " + quoted_excerpt(name));
}

// The limits are spliced in from their constants, so the pulse range shown is the one
// parse_pulse_interval enforces. Line breaks and indentation are fixed in the literals, so a limit
// with more digits lengthens its line without rewrapping it.
std::string help_text() {
    const std::string max_name = std::to_string(limits::max_name_length);
    return "Usage:\n"
           "  tamsa poll AGENT listen [--setup] [--pulse-interval MS]\n"
           "  tamsa send AGENT SENDER\n"
           "  tamsa hook-check\n"
           "  tamsa stop AGENT\n"
           "  tamsa --help\n"
           "\n"
           "Messages between the agents of a coding assistant. Each message is delivered once:\n"
           "by the agent's listener or by one hook-check, never by both.\n"
           "\n"
           "Commands:\n"
           "  poll AGENT listen  Listen for AGENT: print each message delivered to it on\n"
           "                     standard output until `tamsa stop AGENT`. The session is\n"
           "                     published in <data home>/tamsary/AGENT/info.json. A\n"
           "                     second listener for a running AGENT exits 1.\n"
           "    --setup              create AGENT's mailbox when it is missing (without it,\n"
           "                         a missing mailbox is an error)\n"
           "    --pulse-interval MS  " +
           std::to_string(limits::min_pulse_interval.count()) + " to " +
           std::to_string(limits::max_pulse_interval.count()) + " ms, default " +
           std::to_string(limits::default_pulse_interval.count()) +
           ": how often to look for\n"
           "                         messages and stop requests when the system cannot\n"
           "                         report changes. With reports it looks at each change,\n"
           "                         and otherwise every MS ms or every " +
           std::to_string(limits::watched_pulse_interval.count()) +
           " ms, whichever\n"
           "                         is longer.\n"
           "  send AGENT SENDER  Send standard input (at most " +
           std::to_string(limits::max_body_size) +
           " bytes) to AGENT from SENDER.\n"
           "                     Exits 0 once the message is stored durably in AGENT's\n"
           "                     mailbox, where it waits until it is delivered.\n"
           "  hook-check         Print the pending messages of a listener's agent. The session\n"
           "                     comes from the JSON payload on standard input\n"
           "                     ({\"session_id\":\"...\"}, at most " +
           std::to_string(limits::max_hook_payload_size) +
           " bytes), else from\n"
           "                     TAMSA_SESSION_ID. Always exits 0; a problem is reported as one\n"
           "                     line on standard error and leaves the messages waiting.\n"
           "  stop AGENT         Ask AGENT's listener to end: it prints what it has already\n"
           "                     claimed and exits 0 at once (within a pulse without change\n"
           "                     reports). Exits 1 when AGENT has no running listener.\n"
           "\n"
           "Each printed message is a line \"--- message from SENDER (N bytes) mark M ---\",\n"
           "then the body's N bytes exactly as sent, a line feed when the body does not end with\n"
           "one, and a line \"--- end of message M ---\"; M, 16 hex digits drawn for each\n"
           "message, tells the real end from a line a body holds. SENDER is what the sender\n"
           "said: it is not authenticated.\n"
           "\n"
           "Agent and sender names: 1 to " +
           max_name +
           " of A-Z a-z 0-9 _ - . ; not \".\" or \"..\", not starting\n"
           "with '-', not ending with '.', not a Windows device name (CON, NUL, COM1, ...).\n"
           "\n"
           "Environment:\n"
           "  VORN_HOME         the data home (default: .vorn in HOME; without HOME, in the\n"
           "                    home directory from the password database on Linux and\n"
           "                    other POSIX systems, in USERPROFILE on Windows)\n"
           "  TAMSA_SESSION_ID  hook-check's session when the payload names none\n"
           "\n"
           "Exit status: 0 success, 1 failure, 2 usage error.\n";
}

// The synopsis here is written out separately from the one in help_text, so a change to a
// command's arguments has to be made in both, as well as in the parser.
std::string usage_hint() {
    return "usage: tamsa poll AGENT listen [--setup] [--pulse-interval MS]\n"
           "       tamsa send AGENT SENDER\n"
           "       tamsa hook-check\n"
           "       tamsa stop AGENT\n"
           "Run 'tamsa --help' for more.\n";
}

} // namespace tamsa
