#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The calling thread's stack, for failure reports.
namespace platform {

// One text per frame, innermost first, after skipping `skip` frames besides this function's own:
// "{function} at {module}+0x{offset}", or "{module}+0x{offset}" when the system cannot name the
// function (POSIX names exported symbols only; Windows would need debug information). addr2line
// turns module and offset into a source line. A frame that holds no address shows as
// "null frame", one in no known module as "unknown frame at 0x{address}". Empty when the system
// cannot walk the stack.
std::vector<std::string> stack_trace(std::size_t skip);

// One frame's text as stack_trace gives it.
std::string describe_frame(void* address);

} // namespace platform
