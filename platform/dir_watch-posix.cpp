#include "platform/dir_watch.h"

#include "platform/fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/inotify.h>
#include <system_error>
#include <unistd.h>

namespace platform {

using posix::throw_errno;
using posix::UniqueFd;

class DirWatch::Impl {
public:
    UniqueFd fd;
    bool reliable = true;

    // Reads every queued event; the wake is the news, the events only tell whether a watch died.
    void drain() {
        // Aligned as inotify_event requires; room for many events per read.
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    return;
                }
                throw_errno("read directory changes");
            }
            if (got == 0) {
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An overflowed queue lost events but keeps reporting new ones: the wake covers
                // the lost ones, since the caller looks at the whole directory.
                if ((event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) !=
                    0) {
                    reliable = false;
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
};

DirWatch DirWatch::start(const std::vector<std::string>& dirs) {
    auto impl = std::make_unique<Impl>();
    impl->fd = UniqueFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!impl->fd) {
        throw_errno("inotify_init1");
    }
    for (const std::string& dir : dirs) {
        const std::uint32_t mask =
            IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
        if (::inotify_add_watch(impl->fd.get(), dir.c_str(), mask) < 0) {
            throw_errno("watch directory " + dir);
        }
    }
    return DirWatch(std::move(impl));
}

DirWatch::DirWatch(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
DirWatch::DirWatch(DirWatch&&) noexcept = default;
DirWatch& DirWatch::operator=(DirWatch&&) noexcept = default;
DirWatch::~DirWatch() = default;

DirWatch::Wake DirWatch::wait(std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Rounded up, so that a wait never ends before its timeout.
        const int wait_ms =
            left.count() <= 0
                ? 0
                : static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 1 << 30) +
                                   1);
        pollfd entry{m_impl->fd.get(), POLLIN, 0};
        const int ready = ::poll(&entry, 1, wait_ms);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno("wait for directory changes");
        }
        if (ready == 0) {
            if (Clock::now() < deadline) {
                continue;
            }
            return Wake::TimedOut;
        }
        m_impl->drain();
        return Wake::Changed;
    }
}

bool DirWatch::reliable() const {
    return m_impl->reliable;
}

} // namespace platform
