#pragma once

#include <cstdint>

// A process's last words: an observer that sees, on the thread that causes it, the end of the
// process by a fault, an abort, a failure of the C runtime or a call of exit, just before it
// happens. Nothing in the process sees a kill from outside (SIGKILL, TerminateProcess) or _Exit;
// only a parent does.
namespace platform {

struct FatalEnding {
    enum class Kind {
        Signal,           // a fatal signal; code: its number (SIGABRT also for abort on Windows)
        Exception,        // Windows: an unhandled structured exception; code: its status
        InvalidParameter, // Windows: the C runtime's invalid-parameter handler
        PureCall,         // Windows: a call of a pure virtual function
        Exit,             // exit() on this thread; code: the status, where it is known
        QuickExit,        // quick_exit() on this thread; code: 0
    };
    Kind kind;
    std::uint32_t code;
    // For Exit: whether `code` is the status exit() was called with (glibc tells its exit
    // handlers; the Windows C runtime does not).
    bool status_known = false;
};

// Runs on the ending thread. For a signal (POSIX) it runs inside the signal handler, on the
// thread's alternate signal stack when it has one: only async-signal-safe calls, no allocation, no
// lock. On Windows it runs in the unhandled-exception filter, on what is left of an overflowed
// stack.
using FatalObserver = void (*)(const FatalEnding& ending) noexcept;

// Hands the observer every fatal ending from now on, for the rest of the process (a second call
// replaces it). POSIX: handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS,
// each restoring the default action and raising the signal again, so that the process still ends
// by it. Windows: an unhandled-exception filter that lets the exception end the process as before
// (and, for a stack overflow, a first-chance handler that ends the process with its status, as
// Windows would; Wine would end only the thread),
// a SIGABRT handler (abort), and invalid-parameter and pure-call handlers after which the process
// ends as the C runtime would have ended it (status 0xC0000417, and abort). Both: exit handlers
// (on_exit with glibc, else atexit) and at_quick_exit handlers (where the C runtime has quick_exit:
// not msvcrt), registered now, so that they run before those registered earlier.
// From then on the calling thread and the threads that Thread::start makes can report a stack
// overflow: each gets an alternate signal stack (POSIX) or a stack guarantee (Windows).
void observe_fatal_endings(FatalObserver observer);

// Whether observe_fatal_endings has been called: Thread::start's threads then prepare for a stack
// overflow as they start.
bool fatal_endings_observed();

// The name of a signal ("SIGSEGV"), or nullptr for a number without one here.
const char* signal_name(int signal);

// The name of a Windows status or exception code ("EXCEPTION_ACCESS_VIOLATION"), or nullptr for
// one without a name here. Defined on every platform, since a status is only numbers.
const char* status_name(std::uint32_t status);

} // namespace platform
