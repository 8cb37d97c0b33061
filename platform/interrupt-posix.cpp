#include "platform/interrupt.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace platform {

namespace {

std::atomic<int> g_caught{0};
std::atomic<pid_t> g_child{0};
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

void on_interrupt(int signo) {
    const int saved = errno;
    int none = 0;
    g_caught.compare_exchange_strong(none, signo);
    if (const pid_t child = g_child.load(); child > 0)
        ::kill(child, SIGKILL);
    errno = saved;
}

} // namespace

InterruptGuard::InterruptGuard() {
    g_caught.store(0);
    g_child.store(0);
    struct sigaction action {};
    action.sa_handler = &on_interrupt;
    sigemptyset(&action.sa_mask);
    // The second interruption finds the default action back, and ends the process.
    action.sa_flags = static_cast<int>(static_cast<unsigned>(SA_RESTART) | SA_RESETHAND);
    if (::sigaction(SIGINT, &action, &g_previous_int) != 0 ||
        ::sigaction(SIGTERM, &action, &g_previous_term) != 0)
        throw std::system_error(errno, std::system_category(), "interrupt handler");
}

InterruptGuard::~InterruptGuard() {
    g_child.store(0);
    ::sigaction(SIGINT, &g_previous_int, nullptr);
    ::sigaction(SIGTERM, &g_previous_term, nullptr);
}

void InterruptGuard::end_on_interrupt(std::uint32_t pid) {
    g_child.store(static_cast<pid_t>(pid));
    // An interruption that came before the child was named ends it now.
    if (pid != 0 && g_caught.load() != 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

std::optional<int> InterruptGuard::caught() const {
    const int signo = g_caught.load();
    return signo != 0 ? std::optional<int>(signo) : std::nullopt;
}

} // namespace platform
