#include "platform/file_lock.h"

#include "platform/fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <system_error>

namespace platform {

class FileLock::Impl {
public:
    // Closing the descriptor drops the lock.
    posix::UniqueFd fd;
};

std::optional<FileLock> FileLock::try_lock(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // A link planted in its place is not followed (O_NOFOLLOW fails with ELOOP, also when it
    // dangles, so nothing is created at its target), and a FIFO does not block the open.
    impl->fd = posix::UniqueFd(
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!impl->fd) {
        posix::throw_errno("open lock file " + path);
    }
    struct stat info {};
    if (::fstat(impl->fd.get(), &info) != 0) {
        posix::throw_errno("stat lock file " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "lock file " + path + " is not a regular file");
    }
    // flock belongs to the open file description, so a second open in this process conflicts too.
    while (::flock(impl->fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            posix::throw_errno("lock " + path);
        }
    }
    return FileLock(std::move(impl));
}

FileLock FileLock::lock(const std::string& path, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // A holder keeps such a lock for microseconds: short pauses first, longer ones later.
    for (std::chrono::microseconds pause{20};; pause = std::min(pause * 2, decltype(pause){1000})) {
        if (std::optional<FileLock> taken = try_lock(path)) {
            return std::move(*taken);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            errno = ETIMEDOUT;
            posix::throw_errno("lock " + path + ": another process has held it for " +
                               std::to_string(patience.count()) + " ms");
        }
        std::this_thread::sleep_for(pause);
    }
}

std::string FileLock::read(std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
        const ssize_t now =
            ::pread(m_impl->fd.get(), bytes.data() + got, limit - got, static_cast<off_t>(got));
        if (now == 0) {
            break;
        }
        if (now < 0) {
            if (errno == EINTR) {
                continue;
            }
            posix::throw_errno("read a lock file");
        }
        got += static_cast<std::size_t>(now);
    }
    bytes.resize(got);
    return bytes;
}

void FileLock::overwrite(std::string_view bytes) const {
    for (std::size_t put = 0; put < bytes.size();) {
        const ssize_t now = ::pwrite(m_impl->fd.get(), bytes.data() + put, bytes.size() - put,
                                     static_cast<off_t>(put));
        if (now < 0) {
            if (errno == EINTR) {
                continue;
            }
            posix::throw_errno("write a lock file");
        }
        put += static_cast<std::size_t>(now);
    }
    if (::ftruncate(m_impl->fd.get(), static_cast<off_t>(bytes.size())) != 0) {
        posix::throw_errno("write a lock file");
    }
}

FileLock::FileLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

} // namespace platform
