#pragma once

#include "runner/core/records.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// How a process that ran tests ended, in the words of the reports.
namespace runner {

// Its exit status, or (POSIX) the signal that killed it.
struct ProcessEnd {
    std::optional<int> exit_code;
    std::optional<int> signal;
};

// "was killed by signal 9 (SIGKILL)", "exited with status 3", "ended with status 0xC0000005
// (EXCEPTION_ACCESS_VIOLATION)": how the sentence about a process that ended goes on.
std::string process_end_text(const ProcessEnd& end);

// "killed by signal 11 (SIGSEGV)", the signal's name where the system has one.
std::string signal_text(int signal);

// "0xC0000005 (EXCEPTION_ACCESS_VIOLATION)", the status's name where it has one.
std::string status_text(unsigned status);

// "timed out after 5 s": a test ended at its time limit.
std::string timed_out_text(std::chrono::nanoseconds limit);

// Whether an exit status is a system's status (Windows: an exception's code, the fail-fast abort)
// rather than one a program chose.
bool is_system_status(int code);

// The verdict on a death test (EndsProcess, records.h) whose process ended so, with `output` what
// it printed and the cause of its end: nothing when it ended as it should, else why not.
std::optional<std::string> wrong_end(const EndsProcess& expected, const ProcessEnd& end,
                                     std::string_view output);

// Whether the process ended as a program that returns 0 from main ends.
bool ended_normally(const ProcessEnd& end);

} // namespace runner
