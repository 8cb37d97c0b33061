#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// How a terminal reaches standard output and the console. Tests replace the parts.
namespace runner::term {

struct TerminalIo {
    // Writes all bytes to standard output, unbuffered; throws std::system_error.
    std::function<void(std::string_view)> write;
    // The console's text attributes for standard output, when it is a console.
    std::function<std::optional<std::uint16_t>()> console_attributes;
    // Sets them; answers whether that worked.
    std::function<bool(std::uint16_t)> set_console_attributes;
    // Flushes what tests printed through the C and C++ streams; never fails.
    std::function<void()> flush_streams;
};

// The process's standard output and console.
TerminalIo stdout_terminal_io();

} // namespace runner::term
