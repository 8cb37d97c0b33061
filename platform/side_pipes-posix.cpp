#include "platform/side_pipes.h"

#include "platform/fd-posix.h"
#include "platform/fork_guard-posix.h"
#include "platform/side_pipes-common.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

void SidePipeEnd::close() noexcept {
    if (m_handle >= 0) {
        posix::forget_in_forks(static_cast<int>(m_handle));
        ::close(static_cast<int>(m_handle));
    }
    m_handle = -1;
}

std::size_t SidePipeEnd::read(char* buffer, std::size_t size) {
    return posix::read_some(static_cast<int>(m_handle), buffer, size, "read from the parent");
}

void SidePipeEnd::write_all(std::string_view bytes) {
    posix::write_all(static_cast<int>(m_handle), bytes, "write to the parent");
}

bool SidePipeEnd::write_whole(std::string_view message) noexcept {
    if (message.size() > atomic_size || m_handle < 0)
        return false;
    for (;;) {
        // Up to PIPE_BUF bytes go into a pipe at once or not at all, also beside other writers.
        const ssize_t written = ::write(static_cast<int>(m_handle), message.data(), message.size());
        if (written >= 0)
            return static_cast<std::size_t>(written) == message.size();
        if (errno != EINTR)
            return false;
    }
}

namespace detail {

std::optional<std::intptr_t> adopt_side_pipe(std::intptr_t handle) {
    if (handle <= STDERR_FILENO || handle > INT_MAX)
        return std::nullopt;
    const int fd = static_cast<int>(handle);
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
        return std::nullopt;
    // Far above the numbers that open() hands out first, below the process's limit.
    rlimit limit{};
    long floor = 1000;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        floor = std::min<long>(floor, static_cast<long>(limit.rlim_cur) / 2);
    int moved = fd;
    if (fd < floor) {
        moved = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(floor));
        if (moved < 0)
            moved = fd; // no room up there: it stays where the parent put it
        else
            ::close(fd);
    }
    const int flags = ::fcntl(moved, F_GETFD);
    if (flags < 0 || ::fcntl(moved, F_SETFD, flags | FD_CLOEXEC) != 0)
        posix::throw_errno("side pipe");
    // A forked copy of the process that outlived it would keep the parent from seeing the end.
    posix::null_in_forks(moved);
    return moved;
}

} // namespace detail

} // namespace platform
