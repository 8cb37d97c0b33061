#pragma once

#include <cstddef>
#include <signal.h>
#include <string>
#include <string_view>

// File-descriptor helpers shared by the POSIX implementation files only.
namespace platform::posix {

// Throws std::system_error for the current errno.
[[noreturn]] void throw_errno(const std::string& what);

// Owns one file descriptor and closes it when destroyed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Writes every byte, retrying after signals and waiting out a non-blocking descriptor. A reader
// that has gone away yields EPIPE as an error instead of a SIGPIPE that would end the whole
// process. `written`, when given, counts the bytes that went out, also when the write then fails.
void write_all(int fd, std::string_view bytes, const char* what, std::size_t* written = nullptr);

// The SIGPIPE block of platform::BrokenPipeGuard on the calling thread. begin_pipe_guard is false
// when the thread blocks SIGPIPE itself (the guard then does nothing); end_pipe_guard follows
// each begin that returned true.
bool begin_pipe_guard();
void end_pipe_guard();
// While a guard is active on the calling thread: the signal mask it found, which threads started
// meanwhile get instead of the guard's.
const sigset_t* mask_before_pipe_guard();

// Reads up to `size` bytes, retrying after signals; 0 at the end of the input.
std::size_t read_some(int fd, char* buffer, std::size_t size, const char* what);

// Holds SIGXFSZ back from the calling thread while it writes a file, so that a write past the
// process's file size limit fails with EFBIG instead of ending the process; the signal that write
// raised is swallowed. A thread that blocks the signal itself is left alone. The signal is
// synchronous, so it goes to this thread only.
class FileSizeSignalBlock {
public:
    FileSizeSignalBlock();
    FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
    FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;
    ~FileSizeSignalBlock();

private:
    sigset_t m_signal;
    sigset_t m_old;
    bool m_owned = false;
};

} // namespace platform::posix
