/*
 * Writes to the standard streams through their file descriptors, holding the shared lock so that
 * writes from several threads do not mix.
 */
#include "platform/stdio.h"

#include "platform/fd-posix.h"
#include "platform/stdio-common.h"

#include <unistd.h>

namespace platform {

namespace {

int descriptor(StdStream stream) {
    return stream == StdStream::Out ? STDOUT_FILENO : STDERR_FILENO;
}

} // namespace

void write_std(StdStream stream, std::string_view bytes) {
    const std::lock_guard lock(stdio_detail::write_lock());
    posix::write_all(descriptor(stream), bytes,
                     stream == StdStream::Out ? "write to standard output"
                                              : "write to standard error");
}

BrokenPipeGuard::BrokenPipeGuard() : m_active(posix::begin_pipe_guard()) {}

BrokenPipeGuard::~BrokenPipeGuard() {
    // Only a guard whose begin_pipe_guard call returned true is ended here.
    if (m_active) {
        posix::end_pipe_guard();
    }
}

bool is_console(StdStream stream) {
    // isatty gives 0 for errors too, so a closed descriptor counts as no console.
    return ::isatty(descriptor(stream)) == 1;
}

} // namespace platform
