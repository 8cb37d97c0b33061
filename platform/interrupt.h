#pragma once

#include <cstdint>
#include <optional>

// Ctrl-C and termination of a process that supervises a child: while an InterruptGuard lives, an
// interruption (SIGINT or SIGTERM on POSIX; Ctrl-C, Ctrl-Break or the console's close on Windows)
// does not end the process. The first is recorded and ends the child that end_on_interrupt()
// names at once (SIGKILL, TerminateProcess), so that the process can say what it still can and
// end itself; a second one ends the process as if no guard were there. On Windows the console's
// close gives the process until the guard is destroyed, or 4 s, before the system ends it.
namespace platform {

class InterruptGuard {
public:
    // One at a time in a process. Throws std::system_error.
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The child (by its id) to end on an interruption, or 0 for none. The caller names none
    // before it reaps the child, whose id may then be another process's.
    void end_on_interrupt(std::uint32_t pid);
    // The interruption that came, if one did: its signal number (SIGINT 2, SIGTERM 15; on Windows
    // 2 for Ctrl-C and Ctrl-Break, 1 for the console's close).
    std::optional<int> caught() const;
};

} // namespace platform
