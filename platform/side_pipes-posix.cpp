#include "platform/side_pipes.h"

#include "platform/fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

void SidePipeEnd::close() noexcept {
    if (m_handle >= 0)
        ::close(static_cast<int>(m_handle));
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

std::vector<SidePipeEnd> open_side_pipes(std::string_view value) {
    const auto invalid = [&] {
        return std::system_error(std::make_error_code(std::errc::invalid_argument),
                                 "no side pipes at \"" + std::string(value) + "\"");
    };
    std::vector<SidePipeEnd> ends;
    while (!value.empty()) {
        const std::string_view item = value.substr(0, value.find(','));
        value.remove_prefix(std::min(value.size(), item.size() + 1));
        int fd = -1;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), fd);
        struct stat status {};
        if (error != std::errc() || end != item.data() + item.size() || fd <= STDERR_FILENO ||
            ::fstat(fd, &status) != 0 || !S_ISFIFO(status.st_mode))
            throw invalid();
        // The process's own children must not hold the parent's pipes open.
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags < 0 || ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != 0)
            posix::throw_errno("side pipe");
        ends.emplace_back(fd);
    }
    return ends;
}

} // namespace platform
