#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

// Files that a program writes for whoever started it (reports, logs, markers) at paths it was
// handed: never through a symbolic link planted there (which would have it write, truncate or
// create a file elsewhere), and, for reports, never half-written for a reader. Failures throw
// std::system_error; a refused path has a code of path_refusal_category().
namespace platform {

enum class PathRefusal {
    SymbolicLink = 1, // on Windows any reparse point: a symbolic link, a junction
    NotARegularFile,  // a directory, a pipe, a device
};
const std::error_category& path_refusal_category();
std::error_code make_error_code(PathRefusal refusal);

// Creates `path` as an empty file when nothing is there, and leaves a regular file that is there as
// it is (nothing truncated); refuses a link, dangling or not, and anything but a regular file.
void create_marker_file(const std::string& path);

// A file that replaces `path` whole when committed: the bytes go to a new temporary file beside it
// (`path` + ".tmp-" + a number), which commit() renames over `path`, so that a reader sees the old
// file or the whole new one; destroyed uncommitted, it removes the temporary file and leaves
// `path` as it was. Refuses a `path` that is a link or not a regular file, as create_marker_file.
class ReplacingFile {
public:
    explicit ReplacingFile(std::string path);
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    ~ReplacingFile();

    void write(std::string_view bytes);
    // Closes the temporary file and renames it over the path; once.
    void commit();
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_temp;
    std::intptr_t m_handle = -1; // a descriptor on POSIX, a HANDLE on Windows
};

} // namespace platform

template <> struct std::is_error_code_enum<platform::PathRefusal> : std::true_type {};
