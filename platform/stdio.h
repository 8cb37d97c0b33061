#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

// Unbuffered writes to the process's standard streams, bypassing the C and C++ stream buffers,
// so that each call reaches the stream as one write (WriteFile on Windows, write on POSIX).
namespace platform {

enum class StdStream { Out, Err };

// A write_std that failed, and how many of its bytes had gone out before it did.
class StdWriteError : public std::system_error {
public:
    StdWriteError(const std::system_error& error, std::size_t written)
        : std::system_error(error), m_written(written) {}
    std::size_t written() const { return m_written; }

private:
    std::size_t m_written;
};

// Writes all bytes; throws StdWriteError on failure. Each call holds one process-wide lock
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

// What the reader of standard output has taken of the bytes written to it.
struct OutputBacklog {
    enum class State {
        // A file, a terminal, or a pipe whose unread bytes the system does not tell: on Windows
        // FilePipeLocalInformation on the write end is the only source, and Wine reports 0 there
        // whatever is unread (PeekNamedPipe on the write end is refused), so Windows says nothing.
        Untracked,
        // A pipe whose reader has yet to take `unread` bytes (Linux: FIONREAD on the write end).
        // They may include bytes that other writers of the same pipe wrote.
        Open,
        // A pipe whose reader has gone: nobody will read the `unread` bytes it still holds.
        Closed,
    };
    State state = State::Untracked;
    std::size_t unread = 0;
};

// Standard output's backlog, now. Never throws: what the system refuses to tell is Untracked.
OutputBacklog output_backlog();

// Whether a write failed because the reader of the pipe or socket has gone (EPIPE;
// ERROR_BROKEN_PIPE, ERROR_NO_DATA on Windows).
bool is_broken_pipe(const std::error_code& error);

// Whether the stream is an interactive console: isatty on POSIX, GetConsoleMode on Windows (which,
// unlike _isatty, is false for the null device).
bool is_console(StdStream stream);

} // namespace platform
