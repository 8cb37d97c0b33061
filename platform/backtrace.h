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

// A frame of the calling thread's stack, with what the program's debug information says of it
// (symbolize.h): on POSIX with libdw every function's name and source line, elsewhere none.
struct StackFrame {
    std::string function; // demangled; empty when nothing names it
    std::string source;   // "{file}:{line}" as the compiler recorded the file; empty when unknown
    std::string place;    // describe_frame's text
};

// The frames innermost first, after skipping `skip` frames besides this function's own.
std::vector<StackFrame> stack_frames(std::size_t skip);

} // namespace platform
