#pragma once

#include <string_view>

// Unbuffered writes to the process's standard streams, bypassing the C and C++ stream buffers,
// so that each call reaches the stream as one write (WriteFile on Windows, write on POSIX).
namespace platform {

enum class StdStream { Out, Err };

// Writes all bytes; throws std::system_error on failure.
void write_std(StdStream stream, std::string_view bytes);

// Whether the stream is an interactive console: isatty on POSIX, GetConsoleMode on Windows (which,
// unlike _isatty, is false for the null device).
bool is_console(StdStream stream);

} // namespace platform
