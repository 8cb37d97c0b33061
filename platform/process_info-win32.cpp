#include "platform/process_info.h"

#include "platform/common-win32.h"

namespace platform {

namespace {

std::uint64_t ticks_of(const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

struct Times {
    FILETIME creation{};
    FILETIME exit{};
    FILETIME kernel{};
    FILETIME user{};
};

std::optional<Times> times_of(HANDLE process) {
    Times times;
    if (!GetProcessTimes(process, &times.creation, &times.exit, &times.kernel, &times.user)) {
        return std::nullopt;
    }
    return times;
}

// A handle to ask about the process, or none when no such process exists (or, for
// `refused`, when it exists but will not be asked).
win32::Handle open_process(std::uint32_t pid, bool& refused) {
    refused = false;
    HANDLE handle = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                                static_cast<DWORD>(pid));
    if (handle == nullptr) {
        refused = GetLastError() == ERROR_ACCESS_DENIED;
    }
    return win32::Handle(handle);
}

// A process object outlives its process while handles to it are open; only a running one counts.
bool still_running(HANDLE process) {
    return WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

} // namespace

std::optional<std::string> process_start_mark(std::uint32_t pid) {
    bool refused = false;
    win32::Handle process = open_process(pid, refused);
    if (!process || !still_running(process.get())) {
        return std::nullopt;
    }
    std::optional<Times> times = times_of(process.get());
    if (!times) {
        return std::nullopt;
    }
    return std::to_string(ticks_of(times->creation));
}

bool process_is_running(std::uint32_t pid, std::string_view start_mark) {
    if (pid == 0) {
        return false;
    }
    bool refused = false;
    win32::Handle process = open_process(pid, refused);
    if (!process) {
        return refused;
    }
    if (!still_running(process.get())) {
        return false;
    }
    if (start_mark.empty()) {
        return true;
    }
    std::optional<Times> times = times_of(process.get());
    return !times || start_mark == std::to_string(ticks_of(times->creation));
}

std::optional<std::chrono::nanoseconds> process_cpu_time(std::uint32_t pid) {
    bool refused = false;
    win32::Handle process = open_process(pid, refused);
    if (!process) {
        return std::nullopt;
    }
    std::optional<Times> times = times_of(process.get());
    if (!times) {
        return std::nullopt;
    }
    // FILETIME counts 100-nanosecond intervals.
    return std::chrono::nanoseconds((ticks_of(times->kernel) + ticks_of(times->user)) * 100);
}

} // namespace platform
