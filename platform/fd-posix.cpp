#include "platform/fd-posix.h"

#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <system_error>
#include <time.h>
#include <unistd.h>

namespace platform::posix {

void throw_errno(const std::string& what) {
    throw std::system_error(errno, std::system_category(), what);
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        reset(other.release());
    }
    return *this;
}

int UniqueFd::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) {
        // Linux releases the descriptor even when close reports EINTR, so it is never retried.
        ::close(m_fd);
    }
    m_fd = fd;
}

namespace {

sigset_t pipe_signal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

// The calling thread's BrokenPipeGuard nesting, and the mask the outermost guard found.
thread_local int t_pipe_guards = 0;
thread_local sigset_t t_mask_before_guard;

// Holds SIGPIPE back from the calling thread for one write, and swallows the one that write raised.
// The signal is synchronous, so it goes to this thread only. Under a BrokenPipeGuard the signal is
// blocked already and only the swallowing is left to do. A thread that blocks SIGPIPE itself is
// left alone, with whatever is pending for it; otherwise nothing can be pending here, since an
// unblocked signal is delivered at once. (The same approach as MSG_NOSIGNAL, which exists for
// sockets only.) Two calls a write without a guard.
class SigpipeBlock {
public:
    SigpipeBlock() : m_pipe(pipe_signal()) {
        if (t_pipe_guards > 0) {
            m_owned = true;
            return;
        }
        m_restore =
            pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0 && sigismember(&m_old, SIGPIPE) == 0;
        m_owned = m_restore;
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

    void consume_raised() {
        if (!m_owned) {
            return;
        }
        const int saved = errno;
        const timespec no_wait{};
        while (sigtimedwait(&m_pipe, nullptr, &no_wait) == -1 && errno == EINTR) {
        }
        errno = saved;
    }

    ~SigpipeBlock() {
        if (m_restore) {
            pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
        }
    }

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_owned = false;   // the block is this write's or a guard's: a raised signal is ours
    bool m_restore = false; // this write blocked the signal and unblocks it
};

void wait_writable(int fd, const char* what) {
    pollfd entry{fd, POLLOUT, 0};
    while (::poll(&entry, 1, -1) == -1) {
        if (errno != EINTR) {
            throw_errno(what);
        }
    }
}

} // namespace

bool begin_pipe_guard() {
    if (t_pipe_guards > 0) {
        ++t_pipe_guards;
        return true;
    }
    const sigset_t pipe = pipe_signal();
    sigset_t old;
    if (pthread_sigmask(SIG_BLOCK, &pipe, &old) != 0 || sigismember(&old, SIGPIPE) == 1) {
        return false;
    }
    t_mask_before_guard = old;
    t_pipe_guards = 1;
    return true;
}

// Only SIGPIPE is unblocked, so that changes the thread made to its mask meanwhile stay. A SIGPIPE
// still pending (raised by a write that did not go through write_all) is delivered now, as it
// would have been at once without the guard.
void end_pipe_guard() {
    if (--t_pipe_guards == 0) {
        const sigset_t pipe = pipe_signal();
        pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    }
}

const sigset_t* mask_before_pipe_guard() {
    return t_pipe_guards > 0 ? &t_mask_before_guard : nullptr;
}

void write_all(int fd, std::string_view bytes, const char* what, std::size_t* done) {
    SigpipeBlock block;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            if (done != nullptr) {
                *done += static_cast<std::size_t>(written);
            }
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            wait_writable(fd, what);
        } else {
            if (errno == EPIPE) {
                block.consume_raised();
            }
            throw_errno(what);
        }
    }
}

std::size_t read_some(int fd, char* buffer, std::size_t size, const char* what) {
    for (;;) {
        const ssize_t got = ::read(fd, buffer, size);
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throw_errno(what);
        }
    }
}

FileSizeSignalBlock::FileSizeSignalBlock() {
    sigemptyset(&m_signal);
    sigaddset(&m_signal, SIGXFSZ);
    m_owned =
        pthread_sigmask(SIG_BLOCK, &m_signal, &m_old) == 0 && sigismember(&m_old, SIGXFSZ) == 0;
}

FileSizeSignalBlock::~FileSizeSignalBlock() {
    if (!m_owned) {
        return;
    }
    const int saved = errno;
    const timespec no_wait{};
    while (sigtimedwait(&m_signal, nullptr, &no_wait) == -1 && errno == EINTR) {
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    errno = saved;
}

} // namespace platform::posix
