#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

// File operations that the standard library cannot express, or not past MAX_PATH on Windows
// (mingw's std::filesystem lists a directory through _wfullpath, which stops there). Paths are
// UTF-8 text; failures throw std::system_error. On Windows every path is handed to the system in
// its full extended-length form (\\?\C:\..., \\?\UNC\server\share\...), which is not held
// to MAX_PATH; error messages name the path as the caller gave it.
namespace platform {

// A path from UTF-8 text (std::filesystem would read a narrow string in the ANSI code page on
// Windows).
std::filesystem::path u8path(std::string_view utf8);
// UTF-8 text of a path.
std::string path_text(const std::filesystem::path& path);

// The form in which the functions here hand a path to the system: on Windows the full
// extended-length form, which is not held to MAX_PATH (relative paths are made absolute against the
// current directory, "/" becomes a backslash, "." and ".." are resolved); elsewhere the path
// unchanged. For display, keep the path as given.
std::string system_path(std::string_view path);

// Creates `path`, or empties an existing file, and writes all bytes. The error says why a write
// failed in the system's words (on POSIX a file too large for the process's limit is EFBIG, not a
// SIGXFSZ that would end the process).
void write_file(const std::string& path, std::string_view bytes);

// Creates `path` exclusively (it must not exist), private to the user (0600 on POSIX), writes all
// bytes and flushes them to the storage device (fsync, FlushFileBuffers) before closing. When any
// of that fails, the file it created is removed before the error propagates.
void write_new_file_durably(const std::string& path, std::string_view bytes);
// The same without the flush, for a file that is worth nothing after a crash of the system.
void write_new_file(const std::string& path, std::string_view bytes);

// Flushes a directory's entries to the storage device, so that a rename into it survives a crash.
// Nothing to do on Windows, where NTFS journals renames.
void sync_directory(const std::string& path);

// Creates a directory private to the user (0700 on POSIX); an existing directory is not an error.
void create_private_directory(const std::string& path);
// The same, creating each missing parent too. The deepest folder is tried first and the parents
// only when it cannot be made for want of one: where only the last folder is new, that is one
// call to the system instead of a look at each parent.
void create_private_directories(const std::string& path);

// Renames `from` to `to` atomically, replacing nothing: fails with std::errc::file_exists when `to`
// exists and with std::errc::no_such_file_or_directory when `from` is gone, so that of several
// processes racing to move the same file exactly one wins.
void rename_no_replace(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing a file at `to` atomically. On Windows a `to` that a reader
// holds open cannot be replaced; that is waited out for up to 2 s.
void rename_replace(const std::string& from, const std::string& to);

// Whether a failed rename_no_replace found `from` held open by another process that does not
// share its deletion, as another renamer does until its rename is done: a Windows sharing
// violation, which rename_no_replace waits out for 2 s first. Never on POSIX, where an open file
// can always be renamed.
bool is_held_by_another_process(const std::error_code& error);

// What a path names; symbolic links are followed.
enum class FileType { NotFound, File, Directory, Other };
// NotFound when the path or one of its parents does not exist; any other failure throws.
FileType file_type(const std::string& path);
// The same for a caller to whom a failure to look means "cannot tell": nothing then.
inline std::optional<FileType> file_type_if_known(const std::string& path) {
    try {
        return file_type(path);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// Removes a file or an empty directory. False when there was nothing to remove.
bool remove_path(const std::string& path);
// The same for a clean-up whose failure is not worth reporting: false also when it failed.
inline bool remove_path_quietly(const std::string& path) noexcept {
    try {
        return remove_path(path);
    } catch (...) {
        return false;
    }
}

// When the file or directory was last modified.
std::chrono::system_clock::time_point modification_time(const std::string& path);

// Reads the file from the start up to `max_bytes` bytes (fewer when it is shorter). Nothing when
// the file does not exist.
std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes);

// A file that a reader of its own folders refuses: a symbolic link, anything but a regular file,
// or one that belongs to another user. what() says what it is ("a FIFO", "a symbolic link",
// "owned by uid 65534"), for the caller to put beside the path.
class UnfitFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads as read_file does a regular file of the user's own. The last component of `path` is not
// followed when it is a symbolic link (on Windows: a reparse point), and the open does not block,
// so a FIFO or a device cannot hang the reader; anything but a regular file that belongs to the
// user throws UnfitFile. On Windows the owner is not compared (the folder's inherited access list
// decides who can make a file in it).
std::optional<std::string> read_own_file(const std::string& path, std::size_t max_bytes);

// What an entry of a folder is, and whose.
struct EntryStatus {
    enum class Kind { File, Directory, Link, Other };
    Kind kind = Kind::Other;
    // Whether it belongs to the user the process runs as (POSIX: the effective uid; Windows: the
    // token's user, or the owner it gives new files, as an administrator's are the group's).
    bool owned_by_user = false;
    // Its owner in the system's terms: "uid 65534", a SID text ("S-1-5-32-544").
    std::string owner;
    // POSIX permission bits (07777); nothing on Windows, where an access list decides.
    std::optional<unsigned> mode;
};
// Nothing when the path does not exist. `follow_link`: whether a symbolic link at the last
// component is looked through (its target described) or described itself (Kind::Link).
std::optional<EntryStatus> entry_status(const std::string& path, bool follow_link);

// A file held open as a virus scanner, an indexer or a backup tool holds it: on Windows without
// FILE_SHARE_DELETE, so that while it is held the file can be neither renamed nor removed (a
// sharing violation); on POSIX an open descriptor, which keeps nothing from doing either.
class HeldFile {
public:
    // Nothing when the file is gone or cannot be opened.
    static std::optional<HeldFile> hold(const std::string& path);
    HeldFile(HeldFile&&) noexcept;
    HeldFile& operator=(HeldFile&&) noexcept;
    // Lets go of the file.
    ~HeldFile();

    class Impl;

private:
    explicit HeldFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

struct DirEntry {
    std::string name;
    // A directory, or a symbolic link to one.
    bool is_directory = false;
};
// Calls `visit` for every entry of the directory but "." and "..", in no particular order, while
// it reads the directory: memory stays bounded however many entries it holds.
void list_directory(const std::string& dir, const std::function<void(const DirEntry&)>& visit);

} // namespace platform
