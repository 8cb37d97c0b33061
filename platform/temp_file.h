#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// A file for data that lives no longer than its owner: made in a directory, readable and writable
// by the owner only (0600 on POSIX), and gone when the owner is destroyed, also when the process
// ends abruptly. On POSIX its name is removed right after it is made; on Windows it is opened with
// FILE_FLAG_DELETE_ON_CLOSE, so that the system removes it when the handle closes. Failures throw
// std::system_error.
namespace platform {

class TempFile {
public:
    // Makes the file in `directory` with a name that starts with `prefix`; the error names the
    // directory.
    static TempFile create(std::string_view directory, std::string_view prefix);

    TempFile(TempFile&&) noexcept;
    TempFile& operator=(TempFile&&) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Writes every byte at `offset`. On a failure (a full disk: ENOSPC, ERROR_DISK_FULL) what
    // stands past `offset` is unknown.
    void write_at(std::uint64_t offset, std::string_view bytes);
    // Reads up to `size` bytes at `offset`: fewer only where the file ends.
    std::size_t read_at(std::uint64_t offset, char* buffer, std::size_t size) const;

private:
    struct Handle;
    explicit TempFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> m_handle;
};

} // namespace platform
