#include "platform/backtrace.h"

#include <cstdint>
#include <cstdio>
#include <windows.h>

namespace platform {

namespace {

std::string narrow_path(const wchar_t* text) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(size - 1));
    return out;
}

} // namespace

std::string describe_frame(void* address) {
    if (address == nullptr)
        return "null frame";
    HMODULE module = nullptr;
    wchar_t path[MAX_PATH + 1] = {};
    const auto flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    char text[48];
    // Wine answers for addresses outside every module with the executable's module: an address
    // below the module's base is not in it.
    if (!::GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module) ||
        reinterpret_cast<std::uintptr_t>(address) <= reinterpret_cast<std::uintptr_t>(module) ||
        ::GetModuleFileNameW(module, path, MAX_PATH) == 0) {
        std::snprintf(text, sizeof text, "unknown frame at 0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
        return text;
    }
    // A return address points after the call; one byte back lands inside the calling line.
    const auto offset =
        reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(module) - 1;
    std::snprintf(text, sizeof text, "+0x%llx", static_cast<unsigned long long>(offset));
    return narrow_path(path) + text;
}

std::vector<StackFrame> stack_frames(std::size_t skip) {
    void* addresses[62];
    const USHORT count =
        ::CaptureStackBackTrace(static_cast<DWORD>(skip) + 1, 62, addresses, nullptr);
    std::vector<StackFrame> frames;
    for (USHORT i = 0; i < count; ++i)
        frames.push_back(StackFrame{{}, {}, describe_frame(addresses[i])});
    return frames;
}

std::vector<std::string> stack_trace(std::size_t skip) {
    void* frames[62]; // CaptureStackBackTrace takes fewer than 63 frames on older systems
    const USHORT count = ::CaptureStackBackTrace(static_cast<DWORD>(skip) + 1, 62, frames, nullptr);
    std::vector<std::string> lines;
    for (USHORT i = 0; i < count; ++i)
        lines.push_back(describe_frame(frames[i]));
    return lines;
}

} // namespace platform
