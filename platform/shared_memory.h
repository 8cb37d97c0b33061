#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// Memory that a process shares with a child it starts: what one of them stores is in the other's
// view at once, with no system call, and stays in the maker's view when the child dies, however
// it dies. For a parent that must learn what a child was doing when it was killed. No file of the
// file system holds it (Linux: a memory file, Windows: a section backed by the paging file), but
// it counts against a process's limit on file sizes (RLIMIT_FSIZE), which may forbid it. A fork of
// a process that maps it (POSIX, without exec) has a private copy instead, and shares nothing. On
// Linux its size is sealed (no process can shrink it under the maker's mapping, or grow it), and
// a process that opens it keeps no descriptor of it, only the mapping.
namespace platform {

class SharedMemory {
public:
    // Makes `size` bytes, all zero, and maps them. Throws std::system_error, also when the
    // process may not make a file that large.
    static SharedMemory create(std::size_t size);
    // Maps the memory that `name()` of another process's SharedMemory named, while that process
    // lives (Linux: /proc/PID/fd/N; Windows: a section name drawn at random, made only where no
    // section of that name was, so that no other process can have made it first). Throws
    // std::system_error.
    static SharedMemory open(std::string_view name);

    SharedMemory(SharedMemory&&) noexcept;
    SharedMemory& operator=(SharedMemory&&) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    // Unmaps the memory; it is gone once no process maps it.
    ~SharedMemory();

    // Page-aligned; at least the size asked for.
    void* data() const;
    std::size_t size() const;
    // How another process of the same user opens it.
    const std::string& name() const;

    class Impl;

private:
    explicit SharedMemory(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
