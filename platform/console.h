#pragma once

#include <cstdint>
#include <optional>

// The Windows console's text attributes for standard output. POSIX has no such console: there the
// query answers nothing and setting does nothing, exactly as for a redirected Windows console.
namespace platform {

// GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE)).wAttributes, when that succeeds.
std::optional<std::uint16_t> stdout_console_attributes();

// SetConsoleTextAttribute on the standard output handle; answers whether the call succeeded.
bool set_stdout_console_attributes(std::uint16_t attributes);

} // namespace platform
