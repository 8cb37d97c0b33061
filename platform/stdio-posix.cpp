#include "platform/stdio.h"

#include "platform/fd-posix.h"
#include "platform/stdio-common.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The duplicate of standard error that keep_standard_error made, or -1.
std::atomic<int> g_kept_err{-1};

int descriptor(StdStream stream) {
    if (stream == StdStream::Out)
        return STDOUT_FILENO;
    const int kept = g_kept_err.load(std::memory_order_relaxed);
    return kept >= 0 ? kept : STDERR_FILENO;
}

} // namespace

void keep_standard_error() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Close-on-exec: the program's own children get their standard error as it is then.
        const int kept = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (kept >= 0)
            g_kept_err.store(kept);
    });
}

void write_std(StdStream stream, std::string_view bytes) {
    const std::lock_guard lock(stdio_detail::write_lock());
    std::size_t written = 0;
    try {
        posix::write_all(descriptor(stream), bytes,
                         stream == StdStream::Out ? "write to standard output"
                                                  : "write to standard error",
                         &written);
    } catch (const std::system_error& error) {
        throw StdWriteError(error, written);
    }
}

BrokenPipeGuard::BrokenPipeGuard() : m_active(posix::begin_pipe_guard()) {}

BrokenPipeGuard::~BrokenPipeGuard() {
    // Only a guard whose begin_pipe_guard call returned true is ended here.
    if (m_active) {
        posix::end_pipe_guard();
    }
}

OutputBacklog output_backlog() {
    struct stat info {};
    if (::fstat(STDOUT_FILENO, &info) != 0 || !S_ISFIFO(info.st_mode)) {
        return {};
    }
    int unread = 0;
    if (::ioctl(STDOUT_FILENO, FIONREAD, &unread) != 0 || unread < 0) {
        return {};
    }
    // The write end of a pipe whose readers have all gone polls as an error (Linux pipe_poll);
    // what it still holds was not read and never will be.
    pollfd end{STDOUT_FILENO, POLLOUT, 0};
    const bool gone = ::poll(&end, 1, 0) == 1 && (end.revents & POLLERR) != 0;
    return {gone ? OutputBacklog::State::Closed : OutputBacklog::State::Open,
            static_cast<std::size_t>(unread)};
}

bool is_broken_pipe(const std::error_code& error) {
    return error == std::error_code(EPIPE, std::system_category());
}

bool is_console(StdStream stream) {
    // isatty gives 0 for errors too, so a closed descriptor counts as no console.
    return ::isatty(descriptor(stream)) == 1;
}

} // namespace platform
