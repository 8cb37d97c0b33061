#pragma once

#include <string>
#include <string_view>

// A uniquely named directory in the system temporary directory, private to the user (0700 on
// POSIX), removed with its contents when its owner is destroyed, also while an exception unwinds.
// A failure to remove it is ignored.
namespace platform {

// The system's temporary directory, absolute, in native form, UTF-8: TMPDIR (else /tmp) on POSIX,
// GetTempPathW on Windows.
std::string system_temp_directory();

class TempDir {
public:
    // Creates the directory with a name that starts with `prefix`. Throws std::system_error.
    static TempDir create(std::string_view prefix);

    TempDir(TempDir&&) noexcept;
    TempDir& operator=(TempDir&&) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    // Absolute path in native form (backslashes on Windows), UTF-8.
    const std::string& path() const { return m_path; }

private:
    explicit TempDir(std::string path) : m_path(std::move(path)) {}
    std::string m_path;
};

} // namespace platform
