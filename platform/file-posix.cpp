#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::system_category(), what);
}

// Owns a file descriptor; closing reports nothing, the callers that care close explicitly.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int get() const { return m_fd; }
    // Closes now, so that a failing close (NFS reports write errors there) is seen.
    int close() {
        int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

int fsync_retrying(int fd) {
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result;
}

// Whether renameat2 failed because the filesystem or kernel does not know RENAME_NOREPLACE, as
// opposed to a real failure of the rename.
bool noreplace_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// For filesystems without RENAME_NOREPLACE. link() fails when `to` exists, so nothing is replaced.
// Of several processes that all managed to link the same file, the one whose unlink of `from`
// succeeds wins; the others take their link back and report `from` as gone. Files only: link()
// refuses directories.
void link_then_unlink(const std::string& from, const std::string& to) {
    if (::link(from.c_str(), to.c_str()) != 0) {
        throw_errno(errno, "link " + from + " -> " + to);
    }
    if (::unlink(from.c_str()) != 0) {
        int error = errno;
        ::unlink(to.c_str());
        throw_errno(error, "unlink " + from);
    }
}

} // namespace

std::filesystem::path u8path(std::string_view utf8) {
    // On POSIX a path is a byte string; UTF-8 passes through unchanged.
    return std::filesystem::path(std::string(utf8));
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

void write_new_file_durably(const std::string& path, std::string_view bytes) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throw_errno(errno, "create " + path);
    }
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd.get(), data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno, "write " + path);
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (fsync_retrying(fd.get()) != 0) {
        throw_errno(errno, "fsync " + path);
    }
    if (fd.close() != 0) {
        throw_errno(errno, "close " + path);
    }
}

void sync_directory(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) {
        throw_errno(errno, "open directory " + path);
    }
    if (fsync_retrying(fd.get()) != 0) {
        // Some filesystems cannot sync a directory at all; their renames are as durable as they
        // get.
        if (errno != EINVAL && errno != ENOTSUP && errno != EOPNOTSUPP) {
            throw_errno(errno, "fsync directory " + path);
        }
    }
}

void create_private_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return;
    }
    int error = errno;
    struct stat info {};
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return;
    }
    throw_errno(error == EEXIST ? ENOTDIR : error, "create directory " + path);
}

void rename_no_replace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (!noreplace_unsupported(error)) {
        throw_errno(error, "rename " + from + " -> " + to);
    }
    link_then_unlink(from, to);
}

} // namespace platform
