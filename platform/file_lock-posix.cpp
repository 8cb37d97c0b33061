#include "platform/file_lock.h"

#include "platform/fd-posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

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

FileLock::FileLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

} // namespace platform
