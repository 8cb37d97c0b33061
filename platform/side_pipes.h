#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The child's ends of the side pipes that its parent gave it (ProcessLaunch::side_pipes): pipes
// besides the standard streams, which stay the user's.
namespace platform {

class SidePipeEnd {
public:
    SidePipeEnd() = default;
    SidePipeEnd(SidePipeEnd&& other) noexcept;
    SidePipeEnd& operator=(SidePipeEnd&& other) noexcept;
    SidePipeEnd(const SidePipeEnd&) = delete;
    SidePipeEnd& operator=(const SidePipeEnd&) = delete;
    // Closes the end; the parent reading a FromChild pipe sees its end once no process holds it.
    ~SidePipeEnd();

    // The end of a ToChild pipe: reads up to `size` bytes, 0 at the end. Throws std::system_error.
    std::size_t read(char* buffer, std::size_t size);
    // The end of a FromChild pipe: writes every byte. Throws std::system_error, also when the
    // parent has gone (EPIPE, no SIGPIPE; ERROR_NO_DATA).
    void write_all(std::string_view bytes);
    // Writes a message of at most `atomic_size` bytes with one system call, without allocating or
    // locking, so that a signal handler may call it: messages that several threads write this way
    // arrive whole, one after the other. False when the message is too long or the write failed.
    bool write_whole(std::string_view message) noexcept;
    // The least that POSIX guarantees a pipe writes whole (PIPE_BUF is at least this).
    static constexpr std::size_t atomic_size = 512;

    // Made by open_side_pipes only.
    explicit SidePipeEnd(std::intptr_t handle) : m_handle(handle) {}

private:
    void close() noexcept;
    std::intptr_t m_handle = -1; // a descriptor on POSIX, a HANDLE on Windows
};

// Opens the ends that `value`, the launch's side_pipes_env variable, names, in the launch's order,
// and keeps the process's own children from inheriting them (on POSIX a fork of the process that
// does not exec has the null device in their place, so that one that outlives the process keeps
// no pipe open). Throws std::system_error (invalid
// argument) when the value does not name open pipes.
std::vector<SidePipeEnd> open_side_pipes(std::string_view value);

} // namespace platform
