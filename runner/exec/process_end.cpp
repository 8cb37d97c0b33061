#include "runner/exec/process_end.h"

#include "platform/fatal.h"

#include <cstdint>
#include <cstdio>

namespace runner {

bool is_system_status(int code) {
    const auto status = static_cast<std::uint32_t>(code);
    return status >= 0xC0000000u || platform::status_name(status) != nullptr;
}

std::string signal_text(int signal) {
    std::string text = "killed by signal " + std::to_string(signal);
    if (const char* name = platform::signal_name(signal))
        text += " (" + std::string(name) + ")";
    return text;
}

std::string status_text(unsigned status) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", status);
    std::string text = hex;
    if (const char* name = platform::status_name(status))
        text += " (" + std::string(name) + ")";
    return text;
}

std::string process_end_text(const ProcessEnd& end) {
    if (end.signal)
        return "was " + signal_text(*end.signal);
    if (!end.exit_code)
        return "ended in a way the system did not tell";
    if (is_system_status(*end.exit_code))
        return "ended with status " + status_text(static_cast<std::uint32_t>(*end.exit_code));
    return "exited with status " + std::to_string(*end.exit_code);
}

std::string timed_out_text(std::chrono::nanoseconds limit) {
    return "timed out after " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s";
}

bool ended_normally(const ProcessEnd& end) {
    return !end.signal && end.exit_code == 0;
}

} // namespace runner
