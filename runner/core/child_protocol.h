#pragma once

#include <cstdint>

// How a test's child process tells the parent how the test ended: by its exit status alone.
namespace runner::child_protocol {

inline constexpr int success_status = 50;
inline constexpr int failure_status = 101;
// A child that ended the process on a failure that cannot unwind, on Windows (on POSIX it dies of
// SIGABRT and has no exit status).
inline constexpr std::uint32_t fail_fast_status = 0xC0000409;

} // namespace runner::child_protocol
