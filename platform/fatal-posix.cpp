#include "platform/fatal-common.h"

#include <cerrno>
#include <csignal>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// Reports the signal, then lets it end the process as it would have without the handler: the
// default action is back, and the signal raised again is delivered as the handler returns (it is
// blocked until then). A fault that returns would fault again; an abort() goes on to end anyway.
// Every thread that faults at the same time reports; the first report is the one that counts.
void on_fatal_signal(int signal, siginfo_t*, void*) {
    const int saved_errno = errno;
    detail::report_fatal_ending(
        FatalEnding{FatalEnding::Kind::Signal, static_cast<std::uint32_t>(signal)});
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
    errno = saved_errno;
}

// The signal stack of the thread that installs the handlers (the main thread, as a rule), unless it
// has one. Threads that Thread::start makes use one inside their own stack's mapping.
void give_calling_thread_a_signal_stack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
        return; // one it has already (a sanitizer's) serves
    constexpr std::size_t size = 64 * 1024;
    void* stack = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED)
        throw std::system_error(errno, std::system_category(), "signal stack");
    stack_t alternate{};
    alternate.ss_sp = stack; // kept for the rest of the process
    alternate.ss_size = size;
    if (::sigaltstack(&alternate, nullptr) != 0)
        throw std::system_error(errno, std::system_category(), "signal stack");
}

} // namespace

namespace detail {

void install_fatal_handlers() {
    give_calling_thread_a_signal_stack();
    for (const int signal : fatal_signals) {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        if (::sigaction(signal, &action, nullptr) != 0)
            throw std::system_error(errno, std::system_category(), "fatal signal handler");
    }
}

} // namespace detail

} // namespace platform
