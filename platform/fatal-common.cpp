/*
 * Funnels the ways a process can end into one observer callback and turns signal numbers and
 * status codes into names. Registering an observer stores it in a process-wide atomic, then hooks
 * normal exit and, where the runtime has it, quick exit, and last the platform's own handlers.
 * Each of those hooks ends in the same report function, which reads the atomic and does nothing
 * while it is null.
 */
#include "platform/fatal-common.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::atomic<FatalObserver> g_observer{nullptr};

// glibc hands its exit handlers the status; elsewhere it is not known.
#ifdef __GLIBC__
void on_exit_call(int status, void*) {
    detail::report_fatal_ending(
        FatalEnding{FatalEnding::Kind::Exit, static_cast<std::uint32_t>(status), true});
}
#else
void on_exit_call() {
    // The 0 only fills the field; it does not mean that the process exited with status 0.
    detail::report_fatal_ending(FatalEnding{FatalEnding::Kind::Exit, 0});
}
#endif

// The msvcrt runtime has no quick_exit; the universal C runtime has.
#if !defined(_WIN32) || defined(_UCRT)
#define PLATFORM_HAS_QUICK_EXIT 1
void on_quick_exit_call() {
    detail::report_fatal_ending(FatalEnding{FatalEnding::Kind::QuickExit, 0});
}
#endif

struct Name {
    std::uint32_t code;
    const char* name;
};

} // namespace

namespace detail {

void report_fatal_ending(const FatalEnding& ending) noexcept {
    // Loaded once, so the null test and the call see the same pointer even if another thread
    // replaces the observer in between.
    if (const FatalObserver observer = g_observer.load())
        observer(ending);
}

void set_fatal_observer(FatalObserver observer) {
    // Stored on every call, so a later observer replaces the earlier one, while a second
    // registration of the exit handlers would report one exit twice.
    g_observer.store(observer);
    static std::once_flag once;
    std::call_once(once, [] {
#ifdef __GLIBC__
        ::on_exit(on_exit_call, nullptr);
#else
        std::atexit(on_exit_call);
#endif
#ifdef PLATFORM_HAS_QUICK_EXIT
        std::at_quick_exit(on_quick_exit_call);
#endif
    });
}

} // namespace detail

void observe_fatal_endings(FatalObserver observer) {
    detail::set_fatal_observer(observer);
    static std::once_flag once;
    // A second run on Windows would save our own exception filter as the previous one, and it
    // would then call itself without end. If installing throws, the flag stays unset and the next
    // call tries again.
    std::call_once(once, [] { detail::install_fatal_handlers(); });
}

bool fatal_endings_observed() {
    return g_observer.load(std::memory_order_relaxed) != nullptr;
}

const char* signal_name(int signal) {
    static const Name names[] = {
        {SIGABRT, "SIGABRT"}, {SIGFPE, "SIGFPE"},   {SIGILL, "SIGILL"},   {SIGINT, "SIGINT"},
        {SIGSEGV, "SIGSEGV"}, {SIGTERM, "SIGTERM"},
#ifndef _WIN32
        {SIGBUS, "SIGBUS"},   {SIGKILL, "SIGKILL"}, {SIGTRAP, "SIGTRAP"}, {SIGSYS, "SIGSYS"},
        {SIGHUP, "SIGHUP"},   {SIGQUIT, "SIGQUIT"}, {SIGPIPE, "SIGPIPE"}, {SIGALRM, "SIGALRM"},
        {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"}, {SIGXCPU, "SIGXCPU"}, {SIGXFSZ, "SIGXFSZ"},
#endif
    };
    for (const Name& entry : names) {
        if (static_cast<int>(entry.code) == signal)
            return entry.name;
    }
    // Callers must expect null for a signal outside the table.
    return nullptr;
}

const char* status_name(std::uint32_t status) {
    static const Name names[] = {
        {0x80000003, "EXCEPTION_BREAKPOINT"},
        {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
        {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
        {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
        {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
        {0xC0000409, "STATUS_STACK_BUFFER_OVERRUN"},
        {0xC0000417, "STATUS_INVALID_CRUNTIME_PARAMETER"},
        {0x40010004, "DBG_TERMINATE_PROCESS"},
        {0xC000013A, "STATUS_CONTROL_C_EXIT"},
    };
    for (const Name& entry : names) {
        // The whole 32-bit value must match: 0xC0000005 gives EXCEPTION_ACCESS_VIOLATION, a plain
        // exit status such as 1 gives null.
        if (entry.code == status)
            return entry.name;
    }
    return nullptr;
}

} // namespace platform
