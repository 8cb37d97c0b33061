#include "platform/interrupt.h"

#include "platform/common-win32.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<int> g_caught{0};
std::atomic<DWORD> g_child{0};
HANDLE g_done = nullptr; // set when the guard goes

void end_child(DWORD pid) {
    if (pid == 0)
        return;
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
}

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI on_console_event(DWORD event) {
    int signo = 0;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        signo = 2;
        break;
    case CTRL_CLOSE_EVENT:
        signo = 1;
        break;
    default:
        return FALSE;
    }
    int none = 0;
    if (!g_caught.compare_exchange_strong(none, signo))
        return FALSE; // the second: the default handler ends the process
    end_child(g_child.load());
    // The process ends when this returns from a close: it gets its time to say what it can.
    if (event == CTRL_CLOSE_EVENT && g_done)
        WaitForSingleObject(g_done, 4000);
    return TRUE;
}

} // namespace

InterruptGuard::InterruptGuard() {
    g_caught.store(0);
    g_child.store(0);
    g_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!g_done)
        win32::throw_last_error("interrupt handler");
    if (!SetConsoleCtrlHandler(&on_console_event, TRUE)) {
        CloseHandle(std::exchange(g_done, nullptr));
        win32::throw_last_error("interrupt handler");
    }
}

InterruptGuard::~InterruptGuard() {
    g_child.store(0);
    SetConsoleCtrlHandler(&on_console_event, FALSE);
    SetEvent(g_done);
    // The handler of a close may still wait on it: the event stays, as a process has one guard.
}

void InterruptGuard::end_on_interrupt(std::uint32_t pid) {
    g_child.store(pid);
    if (pid != 0 && g_caught.load() != 0)
        end_child(pid);
}

std::optional<int> InterruptGuard::caught() const {
    const int signo = g_caught.load();
    return signo != 0 ? std::optional<int>(signo) : std::nullopt;
}

} // namespace platform
