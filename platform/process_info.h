#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Facts about any process of the same user, by process id.
namespace platform {

// A text that tells apart two processes that had the same id at different times: the start time
// the system records for the process (Linux: the boot id and the start time in clock ticks since
// boot, from /proc; Windows: the creation time from GetProcessTimes). Nothing when no process runs
// under that id or its start time cannot be read. Only equality of two marks means anything.
std::optional<std::string> process_start_mark(std::uint32_t pid);

// Whether a process with id `pid` runs, and, when `start_mark` is not empty, whether it is the
// process that had that mark (the id may since have been given to another). A process that has
// ended but was not yet reaped (a zombie) has ended. When the system cannot tell (no /proc, a
// process that refuses to be asked), a process that exists counts as running.
bool process_is_running(std::uint32_t pid, std::string_view start_mark = {});

// The processor time (user and system) a running process has used so far; nothing when it cannot
// be read. Linux reads the process's CPU-time clock; Windows asks GetProcessTimes.
std::optional<std::chrono::nanoseconds> process_cpu_time(std::uint32_t pid);

} // namespace platform
