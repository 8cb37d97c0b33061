/*
 * Uses an open file handle as the lock: the file is opened without sharing, so a second open fails
 * with a sharing violation, which tells that another holder has it. try_lock makes one attempt and
 * checks what it opened; lock repeats it with short pauses until a deadline. The handle then lives
 * in the FileLock, whose read and overwrite share its one file pointer and so set it back to the
 * start first.
 */
#include "platform/file_lock.h"

#include "platform/common-win32.h"

#include <algorithm>

namespace platform {

class FileLock::Impl {
public:
    // Closing the handle, which the system does for a process that ends, ends the lock.
    win32::Handle file;
};

std::optional<FileLock> FileLock::try_lock(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // No sharing: while the handle is open, every other open of the file fails.
    impl->file = win32::Handle(
        CreateFileW(win32::extended_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!impl->file) {
        // Only this error means that another holder has the file open; any other is a failure to
        // report, not a lock to wait for.
        if (GetLastError() == ERROR_SHARING_VIOLATION) {
            return std::nullopt;
        }
        win32::throw_last_error("open lock file " + path);
    }
    // A link planted in its place is opened itself, never its target, and refused.
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(impl->file.get(), &info))
        win32::throw_last_error("open lock file " + path);
    if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        GetFileType(impl->file.get()) != FILE_TYPE_DISK)
        throw win32::system_error(ERROR_INVALID_PARAMETER,
                                  "lock file " + path + " is not a regular file");
    return FileLock(std::move(impl));
}

FileLock FileLock::lock(const std::string& path, std::chrono::milliseconds patience) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(patience.count());
    // The pauses run 0, 1, 2, 3, 4, 4 ... ms. The attempt comes before the deadline check, so a
    // patience of 0 still tries once.
    for (DWORD pause = 0;; pause = std::min<DWORD>(pause + 1, 4)) {
        if (std::optional<FileLock> taken = try_lock(path))
            return std::move(*taken);
        if (GetTickCount64() >= deadline)
            throw win32::system_error(ERROR_TIMEOUT, "lock " + path +
                                                         ": another process has held it for " +
                                                         std::to_string(patience.count()) + " ms");
        Sleep(pause);
    }
}

std::string FileLock::read(std::size_t limit) const {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_impl->file.get(), start, nullptr, FILE_BEGIN))
        win32::throw_last_error("read a lock file");
    while (got < limit) {
        DWORD now = 0;
        // ReadFile counts in a DWORD, so a large limit is read in pieces of at most 1 MiB. With a
        // limit of 100, a 10-byte file gives 10, then 0, and the result shrinks to 10 bytes.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(limit - got, 1u << 20));
        if (!ReadFile(m_impl->file.get(), bytes.data() + got, chunk, &now, nullptr))
            win32::throw_last_error("read a lock file");
        if (now == 0)
            break;
        got += now;
    }
    bytes.resize(got);
    return bytes;
}

void FileLock::overwrite(std::string_view bytes) const {
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(m_impl->file.get(), start, nullptr, FILE_BEGIN))
        win32::throw_last_error("write a lock file");
    win32::write_all(m_impl->file.get(), bytes, "write a lock file");
    // Cuts the file at its pointer, which stands behind the bytes just written: 3 bytes over an
    // old content of 10 leave 3.
    if (!SetEndOfFile(m_impl->file.get()))
        win32::throw_last_error("write a lock file");
}

FileLock::FileLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

} // namespace platform
