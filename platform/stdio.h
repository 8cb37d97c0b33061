#pragma once

#include <string_view>

// Unbuffered writes to the process's standard streams, bypassing the C and C++ stream buffers,
// so that each call reaches the stream as one write (WriteFile on Windows, write on POSIX).
namespace platform {

enum class StdStream { Out, Err };

// Writes all bytes; throws std::system_error on failure. Each call holds one process-wide lock
// (shared by both streams) for the whole write.
void write_std(StdStream stream, std::string_view bytes);

// From now on write_std(StdStream::Err) writes to a duplicate of standard error made now: to the
// same place, also after the program closes or replaces its standard error (descriptor 2,
// STD_ERROR_HANDLE). For a child whose parent reads its failure reports there. Once per process;
// nothing changes when the process has no standard error.
void keep_standard_error();

// Takes that lock for the calling thread and never lets it go: for a failure that ends the
// process. This thread's writes go on; every other thread's write waits until the process ends.
void hold_std_streams_for_good();

// Lets the calling thread write to pipes and sockets many times without a guard against SIGPIPE
// around each write: while alive, the signal stays blocked on this thread, and a write that finds
// the reader gone still fails with EPIPE (the signal it raised is taken back). Threads started
// meanwhile by Thread::start do not inherit the block. A thread that blocks SIGPIPE itself, and
// Windows, which has no such signal, are left as they are. Nests.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    bool m_active = false;
};

// Whether the stream is an interactive console: isatty on POSIX, GetConsoleMode on Windows (which,
// unlike _isatty, is false for the null device).
bool is_console(StdStream stream);

} // namespace platform
