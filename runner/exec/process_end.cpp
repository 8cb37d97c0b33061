/*
 * Puts the way a process ended into report wording and judges death tests by it. signal_text and
 * status_text build phrases that process_end_text joins to the end of a sentence, and wrong_end
 * reuses them to say both what happened and what was expected. Status names and signal names come
 * from the platform layer, and a number without a name is written bare. The functions share no
 * state and may be called in any order.
 */
#include "runner/exec/process_end.h"

#include "platform/fatal.h"
#include "runner/core/quoted.h"

#include <csignal>
#include <cstdint>
#include <cstdio>

namespace runner {

bool is_system_status(int code) {
    // A code such as 0xC0000005 is held in an int as a negative number; as unsigned it compares
    // above 0xC0000000. Smaller codes count as system statuses when the platform has a name for
    // them.
    const auto status = static_cast<std::uint32_t>(code);
    return status >= 0xC0000000u || platform::status_name(status) != nullptr;
}

std::string signal_text(int signal) {
    std::string text = "killed by signal " + std::to_string(signal);
    if (const char* name = platform::signal_name(signal))
        text += " (" + std::string(name) + ")";
    return text;
}

std::string status_text(unsigned status) {
    char hex[16];
    // Eight padded digits after "0x" and the terminator take 11 bytes of the 16.
    std::snprintf(hex, sizeof hex, "0x%08X", status);
    std::string text = hex;
    if (const char* name = platform::status_name(status))
        text += " (" + std::string(name) + ")";
    return text;
}

std::string process_end_text(const ProcessEnd& end) {
    // The signal is looked at first, so an exit code held beside it would not be mentioned.
    if (end.signal)
        return "was " + signal_text(*end.signal);
    if (!end.exit_code)
        return "ended in a way the system did not tell";
    if (is_system_status(*end.exit_code))
        return "ended with status " + status_text(static_cast<std::uint32_t>(*end.exit_code));
    return "exited with status " + std::to_string(*end.exit_code);
}

std::string timed_out_text(std::chrono::nanoseconds limit) {
    // The cast cuts off fractions: a limit of 1500 ms reads as "1 s" and one of 900 ms as "0 s".
    return "timed out after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

namespace {

// Whether the process ended by that signal; on Windows, which has no such ends, with an exception
// code of its kind, or for SIGABRT, abort's status or the fail-fast abort's.
bool ended_by_signal(const ProcessEnd& end, int signal) {
#ifdef _WIN32
    if (!end.exit_code)
        return false;
    struct Kind {
        int signal;
        std::uint32_t status;
    };
    // A signal can stand in several rows, so the search goes on until both fields of a row match.
    static constexpr Kind kinds[] = {
        {SIGSEGV, 0xC0000005u}, // access violation
        {SIGSEGV, 0xC00000FDu}, // stack overflow
        {SIGABRT, 3u},          // abort()
        {SIGABRT, 0xC0000409u}, // the fail-fast abort
        {SIGFPE, 0xC0000094u},  // integer division by zero
        {SIGFPE, 0xC0000095u},  // integer overflow
        {SIGFPE, 0xC000008Eu},  // floating-point division by zero
        {SIGFPE, 0xC0000090u},  // invalid floating-point operation
        {SIGFPE, 0xC0000091u},  // floating-point overflow
        {SIGILL, 0xC000001Du},  // illegal instruction
        {SIGILL, 0xC0000096u},  // privileged instruction
    };
    const auto status = static_cast<std::uint32_t>(*end.exit_code);
    for (const Kind& kind : kinds) {
        if (kind.signal == signal && kind.status == status)
            return true;
    }
    return false;
#else
    // An empty optional compares unequal to a number, so a process that exited by itself does not
    // match.
    return end.signal == signal;
#endif
}

} // namespace

std::optional<std::string> wrong_end(const EndsProcess& expected, const ProcessEnd& end,
                                     std::string_view output) {
    const std::string ended = "the test's process " + process_end_text(end);
    switch (expected.mode) {
    case EndsProcess::Mode::No:
    // With these modes the way the process ended is not judged here.
    case EndsProcess::Mode::Any:
        return std::nullopt;
    case EndsProcess::Mode::Signal:
        if (ended_by_signal(end, static_cast<int>(expected.value)))
            return std::nullopt;
        return ended + "; it should have been " + signal_text(static_cast<int>(expected.value));
    case EndsProcess::Mode::Status:
        // The exit code is compared as unsigned, because the expected value is: -1073741819
        // matches 0xC0000005.
        if (!end.signal && end.exit_code &&
            static_cast<std::uint32_t>(*end.exit_code) == expected.value)
            return std::nullopt;
        return ended + "; it should have " +
               (is_system_status(static_cast<int>(expected.value))
                    ? "ended with status " + status_text(expected.value)
                    : "exited with status " + std::to_string(expected.value));
    case EndsProcess::Mode::Message:
        // The text alone decides here: a process that exited with 0 after printing it passes too.
        if (output.find(expected.message.view()) != std::string_view::npos)
            return std::nullopt;
        return ended + "; its output or the cause of its end should have held " +
               quoted(expected.message.view());
    }
    return std::nullopt;
}

bool ended_normally(const ProcessEnd& end) {
    // An empty exit code is unequal to 0, so an end the system did not tell is not a normal one.
    return !end.signal && end.exit_code == 0;
}

} // namespace runner
