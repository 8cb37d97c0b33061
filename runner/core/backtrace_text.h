#pragma once

#include "platform/backtrace.h"

#include <span>
#include <string>

// The stack backtrace that ends a failure report under TESTRUN_BACKTRACE: the frames of the code
// that failed, without the runner's own (those that write the report above them, and those that
// started the test below them).
namespace runner {

// What the program's build can say of its frames (platform/symbolize.h).
struct DebugInformation {
    bool read = false;       // this build reads debug information
    bool in_program = false; // and the program carries it
};

// "stack backtrace:", then a line a frame ("  {i}: {function}", or its module and offset when
// nothing names it, and "        at {file}:{line}" when the debug information holds its line),
// then a note when the frames could not show their source lines and why.
std::string backtrace_text(std::span<const platform::StackFrame> frames, DebugInformation debug);

} // namespace runner
