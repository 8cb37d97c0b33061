/*
 * Reads, writes, renames, removes and lists files with Linux system calls, and turns failures into
 * std::system_error carrying the errno value and the path. The writers hold SIGXFSZ back while
 * they work, so that a file size limit shows up as an error. A durable new file takes two steps:
 * write_new_file_durably flushes its contents, then sync_directory on its folder flushes the name.
 * Lookups mostly report a missing path as an empty result or NotFound and throw for other errors.
 * The functions share no state and hold descriptors in owners that close them when an exception
 * passes.
 */
#include "platform/file.h"

#include "platform/file-common.h"

#include "platform/fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace platform {
namespace {

// Takes the error as an argument, unlike posix::throw_errno, so that a caller can save errno
// before cleanup calls overwrite it.
[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::system_category(), what);
}

// Owns a file descriptor; closing reports nothing, the callers that care close explicitly.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    // A copy would close the same descriptor number twice.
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
        // The member is cleared even when close fails: Linux has released the number by then, and
        // a second close by the destructor could hit a descriptor that another thread has just
        // opened.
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
    // EINVAL also comes from moving a directory into its own subtree. The fallback then still
    // fails, since link() refuses directories.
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
    // Until this succeeds both names lead to the same file, so a process that ends between the two
    // calls leaves both behind.
    if (::unlink(from.c_str()) != 0) {
        // Saved first, because the unlink that takes the link back may change errno.
        int error = errno;
        ::unlink(to.c_str());
        throw_errno(error, "unlink " + from);
    }
}

// Reads `fd` from where it stands up to its end or `max_bytes` bytes.
std::string read_up_to(int fd, std::size_t max_bytes, const std::string& path) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() < max_bytes) {
        // The last request is cut to what is left of the limit: with max_bytes 20000, a full first
        // read of 16384 bytes leaves a second request of at most 3616. A result of exactly
        // max_bytes therefore does not tell whether the file went on, and a limit of 0 returns an
        // empty string without reading.
        const std::size_t want = std::min(sizeof buffer, max_bytes - bytes.size());
        const ssize_t got = ::read(fd, buffer, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno, "read " + path);
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// write may take fewer bytes than asked for: if it takes 4 of 10, the next round offers the
// remaining 6.
void write_fully(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno(errno, "write " + path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

// Replaces the contents in place: O_TRUNC empties an existing file before the first byte is
// written, and a failure later on leaves whatever was written so far. The mode 0666 is narrowed by
// the umask and applies only to a file created here.
void write_file(const std::string& path, std::string_view bytes) {
    const posix::FileSizeSignalBlock block;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
        throw_errno(errno, "create " + path);
    }
    write_fully(fd.get(), bytes, path);
    if (fd.close() != 0) {
        throw_errno(errno, "close " + path);
    }
}

std::filesystem::path u8path(std::string_view utf8) {
    // On POSIX a path is a byte string; UTF-8 passes through unchanged.
    return std::filesystem::path(std::string(utf8));
}

std::string path_text(const std::filesystem::path& path) {
    return path.string();
}

std::string system_path(std::string_view path) {
    return std::string(path);
}

namespace {

// O_EXCL makes the open fail when the name exists, even as a dangling link. That failure is thrown
// before the try block, so the cleanup there can only remove a file this call created.
void write_new(const std::string& path, std::string_view bytes, bool durable) {
    const posix::FileSizeSignalBlock block;
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (fd.get() < 0) {
        throw_errno(errno, "create " + path);
    }
    try {
        write_fully(fd.get(), bytes, path);
        if (durable && fsync_retrying(fd.get()) != 0) {
            throw_errno(errno, "fsync " + path);
        }
        // Closed inside the try block, so that a write error reported only at close also removes
        // the file.
        if (fd.close() != 0) {
            throw_errno(errno, "close " + path);
        }
    } catch (...) {
        // No partial file stays behind to keep the space it took (a full disk), nor under the
        // name that readers look for.
        ::unlink(path.c_str());
        throw;
    }
}

} // namespace

void write_new_file_durably(const std::string& path, std::string_view bytes) {
    write_new(path, bytes, true);
}

void write_new_file(const std::string& path, std::string_view bytes) {
    write_new(path, bytes, false);
}

void sync_directory(const std::string& path) {
    // O_DIRECTORY makes the open fail with ENOTDIR when the path is something else.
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

namespace detail {

// False for ENOENT is what lets create_private_directories make the parent and try again. A
// directory that is already there is accepted as it is, with its permissions unchanged.
bool make_private_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) == 0) {
        return true;
    }
    // Kept apart from errno, which the stat below may overwrite.
    int error = errno;
    struct stat info {};
    // stat follows links, so a link to a directory counts as one. A file or a dangling link under
    // the name is reported as ENOTDIR instead of EEXIST.
    if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return true;
    }
    if (error == ENOENT) {
        return false;
    }
    throw directory_error(
        std::error_code(error == EEXIST ? ENOTDIR : error, std::system_category()), path);
}

std::system_error directory_error(std::error_code code, const std::string& path) {
    return std::system_error(code, "create directory " + path);
}

} // namespace detail

void create_private_directory(const std::string& path) {
    if (!detail::make_private_directory(path)) {
        throw_errno(ENOENT, "create directory " + path);
    }
}

void rename_no_replace(const std::string& from, const std::string& to) {
    // The kernel checks for the target and renames in one step, so no other process can create the
    // target in between.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (!noreplace_unsupported(error)) {
        throw_errno(error, "rename " + from + " -> " + to);
    }
    link_then_unlink(from, to);
}

// On POSIX an open file does not keep others from renaming or removing it, so no error has this
// meaning.
bool is_held_by_another_process(const std::error_code&) {
    return false;
}

void rename_replace(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        throw_errno(errno, "rename " + from + " -> " + to);
    }
}

FileType file_type(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is not a directory, so nothing can exist under
        // it. A dangling link is NotFound too, since stat looks at the target.
        if (errno == ENOENT || errno == ENOTDIR) {
            return FileType::NotFound;
        }
        throw_errno(errno, "stat " + path);
    }
    if (S_ISREG(info.st_mode)) {
        return FileType::File;
    }
    return S_ISDIR(info.st_mode) ? FileType::Directory : FileType::Other;
}

bool remove_path(const std::string& path) {
    // remove() deletes a file or an empty directory; a directory with entries throws. A link is
    // removed itself, not its target.
    if (::remove(path.c_str()) == 0) {
        return true;
    }
    if (errno == ENOENT) {
        return false;
    }
    throw_errno(errno, "remove " + path);
}

std::chrono::system_clock::time_point modification_time(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw_errno(errno, "stat " + path);
    }
    // The sum is in nanoseconds; the cast below drops what a coarser system clock cannot hold.
    // With tv_sec 5 and tv_nsec 1500, a microsecond clock gets 5000001.
    const auto since_epoch =
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw_errno(errno, "open " + path);
    }
    return read_up_to(fd.get(), max_bytes, path);
}

namespace {

std::string kind_of_mode(mode_t mode) {
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

} // namespace

std::optional<std::string> read_own_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO for reading would wait for a writer. It has no effect on the
    // reads of a regular file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        // O_NOFOLLOW concerns the last part of the path only; links among its parent folders are
        // still followed.
        if (errno == ELOOP) {
            throw UnfitFile("a symbolic link");
        }
        throw_errno(errno, "open " + path);
    }
    struct stat info {};
    // Type and owner are asked of the open descriptor, not of the path, so they belong to the very
    // file that is read even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) {
        throw_errno(errno, "stat " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        throw UnfitFile(kind_of_mode(info.st_mode));
    }
    if (info.st_uid != ::geteuid()) {
        throw UnfitFile("owned by uid " + std::to_string(info.st_uid));
    }
    return read_up_to(fd.get(), max_bytes, path);
}

std::optional<EntryStatus> entry_status(const std::string& path, bool follow_link) {
    struct stat info {};
    // For a dangling link, stat gives nullopt and lstat gives Kind::Link. With follow_link set,
    // the kind is never Link.
    const int result = follow_link ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        throw_errno(errno, "stat " + path);
    }
    EntryStatus status;
    status.kind = S_ISREG(info.st_mode)   ? EntryStatus::Kind::File
                  : S_ISDIR(info.st_mode) ? EntryStatus::Kind::Directory
                  : S_ISLNK(info.st_mode) ? EntryStatus::Kind::Link
                                          : EntryStatus::Kind::Other;
    status.owned_by_user = info.st_uid == ::geteuid();
    status.owner = "uid " + std::to_string(info.st_uid);
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky: 0100644
    // becomes 0644.
    status.mode = static_cast<unsigned>(info.st_mode & 07777);
    return status;
}

class HeldFile::Impl {
public:
    explicit Impl(int fd) : file(fd) {}
    posix::UniqueFd file;
};

// Any failure to open gives nullopt, a missing file and a refused one alike. The type and owner
// are not checked.
std::optional<HeldFile> HeldFile::hold(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return std::nullopt;
    }
    return HeldFile(std::make_unique<Impl>(fd));
}

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// Defaulted here, where Impl is complete, because destroying a unique_ptr<Impl> needs the full
// type.
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;
HeldFile::~HeldFile() = default;

void list_directory(const std::string& dir, const std::function<void(const DirEntry&)>& visit) {
    // The stream is closed on every way out, also when visit throws.
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), ::closedir);
    if (!stream) {
        throw_errno(errno, "open directory " + dir);
    }
    // One entry is reused for the whole listing, so a visitor that keeps anything must copy it.
    // Each branch below sets is_directory, so no value carries over from the previous name.
    DirEntry entry;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // is cleared in each round because visit or fstatat may have left a value there.
        errno = 0;
        const dirent* found = ::readdir(stream.get());
        if (found == nullptr) {
            if (errno != 0) {
                throw_errno(errno, "read directory " + dir);
            }
            return;
        }
        entry.name = found->d_name;
        if (entry.name == "." || entry.name == "..") {
            continue;
        }
        if (found->d_type == DT_DIR) {
            entry.is_directory = true;
        } else if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
            // A link is followed; some filesystems do not say the type at all.
            struct stat info {};
            // Looked up relative to the open directory, so it still finds the entry if the
            // directory is renamed during the listing. A link whose target is gone counts as no
            // directory instead of ending the listing.
            entry.is_directory = ::fstatat(::dirfd(stream.get()), found->d_name, &info, 0) == 0 &&
                                 S_ISDIR(info.st_mode);
        } else {
            entry.is_directory = false;
        }
        visit(entry);
    }
}

} // namespace platform
