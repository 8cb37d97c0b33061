#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// An exclusive lock held by one process at a time, which the system drops when the holder ends,
// however it ends (killed included): flock on POSIX, a file opened without sharing on Windows.
namespace platform {

class FileLock {
public:
    // Takes the lock on the file at `path` (UTF-8), creating the file, private to the user (0600
    // on POSIX), when it is missing. Never waits: nothing when another holder has it, also another
    // FileLock of this process. Throws std::system_error when the file cannot be opened, and when
    // `path` is a symbolic link (on Windows a reparse point) or anything but a regular file, which
    // is neither followed nor waited on.
    static std::optional<FileLock> try_lock(const std::string& path);

    // Takes the lock, waiting while another holder has it; throws std::system_error (timed out)
    // when it is still held after `patience`, or when the file cannot be opened.
    static FileLock lock(const std::string& path, std::chrono::milliseconds patience);

    // The locked file's first `limit` bytes, and its content replaced, through the lock's own
    // handle (on Windows nobody else can open the file while it is locked). Throw
    // std::system_error.
    std::string read(std::size_t limit) const;
    void overwrite(std::string_view bytes) const;

    FileLock(FileLock&&) noexcept;
    FileLock& operator=(FileLock&&) noexcept;
    // Releases the lock; the file stays.
    ~FileLock();

    class Impl;

private:
    explicit FileLock(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
