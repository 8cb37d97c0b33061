#include "platform/file_lock.h"

#include "platform/fd-posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace platform {

class FileLock::Impl {
public:
    // Closing the descriptor drops the lock.
    posix::UniqueFd fd;
};

std::optional<FileLock> FileLock::try_lock(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    impl->fd = posix::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!impl->fd) {
        posix::throw_errno("open lock file " + path);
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
