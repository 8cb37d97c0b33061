#include "platform/stdio.h"

#include "platform/fd-posix.h"
#include "platform/stdio-common.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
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
    posix::write_all(descriptor(stream), bytes,
                     stream == StdStream::Out ? "write to standard output"
                                              : "write to standard error");
}

BrokenPipeGuard::BrokenPipeGuard() : m_active(posix::begin_pipe_guard()) {}

BrokenPipeGuard::~BrokenPipeGuard() {
    if (m_active) {
        posix::end_pipe_guard();
    }
}

bool is_console(StdStream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

} // namespace platform
