#include "platform/file_lock.h"

#include "platform/common-win32.h"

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

FileLock::FileLock(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
FileLock::FileLock(FileLock&&) noexcept = default;
FileLock& FileLock::operator=(FileLock&&) noexcept = default;
FileLock::~FileLock() = default;

} // namespace platform
