#include "platform/fatal-common.h"

#include "platform/common-win32.h"

#include <csignal>
#include <cstdlib>
#include <cwchar>

namespace platform {

namespace {

constexpr DWORD invalid_parameter_status = 0xC0000417; // STATUS_INVALID_CRUNTIME_PARAMETER

LPTOP_LEVEL_EXCEPTION_FILTER g_previous_filter = nullptr;

// An exception nobody handled: reported, then left to end the process as before (through the
// filter that was there, the C runtime's, when there was one).
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    const DWORD code = info != nullptr && info->ExceptionRecord != nullptr
                           ? info->ExceptionRecord->ExceptionCode
                           : 0;
    detail::report_fatal_ending(FatalEnding{FatalEnding::Kind::Exception, code});
    if (g_previous_filter != nullptr)
        return g_previous_filter(info);
    return EXCEPTION_CONTINUE_SEARCH;
}

// A stack overflow is seen first here, on the overflowed thread with the room its guarantee left:
// Wine hands it to no unhandled-exception filter and ends only the thread, silently. Reported, it
// ends the process as Windows does when nobody handles it.
LONG WINAPI on_first_chance_exception(EXCEPTION_POINTERS* info) {
    if (info == nullptr || info->ExceptionRecord == nullptr ||
        info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW)
        return EXCEPTION_CONTINUE_SEARCH;
    detail::report_fatal_ending(
        FatalEnding{FatalEnding::Kind::Exception, EXCEPTION_STACK_OVERFLOW});
    TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    return EXCEPTION_CONTINUE_SEARCH;
}

// abort(): the C runtime has put the default action back before calling this, and ends the
// process after it returns.
void on_abort_signal(int signal) {
    detail::report_fatal_ending(
        FatalEnding{FatalEnding::Kind::Signal, static_cast<std::uint32_t>(signal)});
}

// The release runtime's own handler ends the process at once with this status.
void on_invalid_parameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    detail::report_fatal_ending(FatalEnding{FatalEnding::Kind::InvalidParameter, 0});
    TerminateProcess(GetCurrentProcess(), invalid_parameter_status);
}

// The runtime's own handler writes its message and aborts.
void on_pure_call() {
    detail::report_fatal_ending(FatalEnding{FatalEnding::Kind::PureCall, 0});
    std::abort();
}

} // namespace

namespace detail {

void install_fatal_handlers() {
    win32::guarantee_stack_for_fatal_report();
    AddVectoredExceptionHandler(1, &on_first_chance_exception);
    g_previous_filter = SetUnhandledExceptionFilter(&on_unhandled_exception);
    std::signal(SIGABRT, &on_abort_signal);
    _set_invalid_parameter_handler(&on_invalid_parameter);
    _set_purecall_handler(&on_pure_call);
}

} // namespace detail

} // namespace platform
