#include "platform/report_file.h"

#include "platform/fd-posix.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

[[noreturn]] void refuse(PathRefusal refusal, const std::string& path) {
    throw std::system_error(make_error_code(refusal), path);
}

// What lstat finds at `path`: nothing (fine), a regular file (fine), or what is refused.
void check_target(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        posix::throw_errno(path);
    }
    if (S_ISLNK(info.st_mode))
        refuse(PathRefusal::SymbolicLink, path);
    if (!S_ISREG(info.st_mode))
        refuse(PathRefusal::NotARegularFile, path);
}

// Opens or creates `path` without following a link at it and without blocking on a pipe, and
// checks that what it opened is a regular file.
posix::UniqueFd open_regular(const std::string& path, int flags) {
    posix::UniqueFd fd(
        ::open(path.c_str(), flags | O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        if (errno == ELOOP)
            refuse(PathRefusal::SymbolicLink, path);
        posix::throw_errno(path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        posix::throw_errno(path);
    if (!S_ISREG(info.st_mode))
        refuse(PathRefusal::NotARegularFile, path);
    return fd;
}

std::atomic<unsigned> g_temp_number{0};

} // namespace

void create_marker_file(const std::string& path) {
    check_target(path);
    open_regular(path, O_CREAT);
}

ReplacingFile::ReplacingFile(std::string path) : m_path(std::move(path)) {
    check_target(m_path);
    for (;;) {
        m_temp = m_path + ".tmp-" + std::to_string(::getpid()) + "-" +
                 std::to_string(g_temp_number.fetch_add(1));
        try {
            m_handle = open_regular(m_temp, O_CREAT | O_EXCL).release();
            return;
        } catch (const std::system_error& error) {
            // A file of that name left by a process of the same id: the next number.
            if (error.code() != std::errc::file_exists)
                throw;
        }
    }
}

ReplacingFile::~ReplacingFile() {
    if (m_handle >= 0) {
        ::close(static_cast<int>(m_handle));
        ::unlink(m_temp.c_str());
    }
}

void ReplacingFile::write(std::string_view bytes) {
    posix::write_all(static_cast<int>(m_handle), bytes, m_temp.c_str());
}

void ReplacingFile::commit() {
    const int fd = static_cast<int>(m_handle);
    m_handle = -1;
    const bool closed = ::close(fd) == 0;
    const int error = errno;
    // rename() replaces a link planted at the path meanwhile, never what it points to.
    if (!closed || ::rename(m_temp.c_str(), m_path.c_str()) != 0) {
        const int cause = closed ? errno : error;
        ::unlink(m_temp.c_str());
        throw std::system_error(cause, std::system_category(), m_path);
    }
}

} // namespace platform
