#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// File operations that the standard library cannot express. Paths are UTF-8 text; failures throw
// std::system_error.
namespace platform {

// A path from UTF-8 text (std::filesystem would read a narrow string in the ANSI code page on
// Windows).
std::filesystem::path u8path(std::string_view utf8);
// UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

// Creates `path`, or empties an existing file, and writes all bytes. The error says why a write
// failed in the system's words (on POSIX a file too large for the process's limit is EFBIG, not a
// SIGXFSZ that would end the process).
void write_file(const std::string& path, std::string_view bytes);

// Creates `path` exclusively (it must not exist), private to the user (0600 on POSIX), writes all
// bytes and flushes them to the storage device (fsync, FlushFileBuffers) before closing.
void write_new_file_durably(const std::string& path, std::string_view bytes);
// The same without the flush, for a file that is worth nothing after a crash of the system.
void write_new_file(const std::string& path, std::string_view bytes);

// Flushes a directory's entries to the storage device, so that a rename into it survives a crash.
// Nothing to do on Windows, where NTFS journals renames.
void sync_directory(const std::string& path);

// Creates a directory private to the user (0700 on POSIX); an existing directory is not an error.
void create_private_directory(const std::string& path);

// Renames `from` to `to` atomically, replacing nothing: fails with std::errc::file_exists when `to`
// exists and with std::errc::no_such_file_or_directory when `from` is gone, so that of several
// processes racing to move the same file exactly one wins.
void rename_no_replace(const std::string& from, const std::string& to);

} // namespace platform
