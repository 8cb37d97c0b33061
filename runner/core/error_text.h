#pragma once

#include <string>
#include <system_error>

namespace runner {

// The debug rendering of a system error, for the runner's own error lines: what the runner was
// doing, the error's kind (the portable std::errc name, "other" when it has none), its system
// code and the system's message. For example
// { context: "create log file", kind: no_such_file_or_directory, code: 2,
//   message: "No such file or directory" } (on one line). The runner's own invalid data errors
// (runner/core/io_error.h) carry no system code: { kind: invalid_data, message: "stack is empty" }.
std::string debug_rendering(const std::system_error& error);

} // namespace runner
