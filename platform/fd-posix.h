#pragma once

#include <cstddef>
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
// process.
void write_all(int fd, std::string_view bytes, const std::string& what);

// Reads up to `size` bytes, retrying after signals; 0 at the end of the input.
std::size_t read_some(int fd, char* buffer, std::size_t size, const std::string& what);

} // namespace platform::posix
