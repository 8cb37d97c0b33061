#include "platform/file.h"

#include "platform/common-win32.h"
#include "platform/file-common.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

namespace platform {

// The native form of a path is UTF-16 here, so the text is widened explicitly instead of being
// read in the process's code page.
std::filesystem::path u8path(std::string_view utf8) {
    return std::filesystem::path(win32::widen(utf8));
}

std::string path_text(const std::filesystem::path& path) {
    return win32::narrow(path.native());
}

// Gives the path in the form the system calls in these functions receive, turned back into narrow
// text.
std::string system_path(std::string_view path) {
    return win32::narrow(win32::extended_path(path));
}

void write_file(const std::string& path, std::string_view bytes) {
    // A share mode of 0 keeps every other open out until the handle is closed, so no reader sees
    // half the content. CREATE_ALWAYS empties an existing file first, so a failed write does not
    // bring the old content back.
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        win32::throw_last_error("cannot create " + path);
    win32::write_all(file.get(), bytes, "cannot write " + path);
    // Ownership is given up before closing, so the destructor does not close the handle again, and
    // a failing close is still reported.
    if (!CloseHandle(file.release()))
        win32::throw_last_error("cannot close " + path);
}

namespace {

// CREATE_NEW makes the call fail if the name is taken, so of several processes creating the same
// path only one succeeds.
void write_new(const std::string& path, std::string_view bytes, bool durable) {
    const std::wstring wide = win32::extended_path(path);
    // The user's own data directory already keeps others out through its inherited ACL.
    win32::Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        win32::throw_last_error("cannot create " + path);
    // Begins only once this call has created the file, so the cleanup below cannot delete a file
    // that was there before.
    try {
        win32::write_all(file.get(), bytes, "cannot write " + path);
        if (durable && !FlushFileBuffers(file.get()))
            win32::throw_last_error("cannot flush " + path);
        HANDLE handle = file.release();
        if (!CloseHandle(handle))
            win32::throw_last_error("cannot close " + path);
    } catch (...) {
        // No partial file stays behind under the name that readers look for.
        file.close();
        // The handle shares nothing, so it has to be closed before the name can be deleted. The
        // result is ignored, because the error worth reporting is the one rethrown next.
        DeleteFileW(wide.c_str());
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
    // NTFS journals renames, so there is nothing to flush; the directory must exist all the same.
    const DWORD attributes = GetFileAttributesW(win32::extended_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        win32::throw_last_error("cannot sync " + path);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw win32::system_error(ERROR_DIRECTORY, "cannot sync " + path);
}

namespace detail {

bool make_private_directory(const std::string& path) {
    const std::wstring wide = win32::extended_path(path);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return true;
        throw directory_error(std::make_error_code(std::errc::not_a_directory), path);
    }
    if (error == ERROR_PATH_NOT_FOUND)
        return false;
    throw win32::system_error(error, "cannot create directory " + path);
}

std::system_error directory_error(std::error_code code, const std::string& path) {
    return std::system_error(code, "cannot create directory " + path);
}

} // namespace detail

void create_private_directory(const std::string& path) {
    if (!detail::make_private_directory(path))
        throw win32::system_error(ERROR_PATH_NOT_FOUND, "cannot create directory " + path);
}

void rename_no_replace(const std::string& from, const std::string& to) {
    // MoveFileExW would open the source sharing deletion, so two processes could each open it
    // and each rename it, the second move taking the file from where the first put it (a handle
    // follows its file). Opened here without FILE_SHARE_DELETE, the source has one renamer at a
    // time, and once it is renamed there is nothing left at `from` for a second one to open.
    const std::wstring source = win32::extended_path(from);
    const std::wstring target = win32::extended_path(to);
    const std::size_t name_bytes = target.size() * sizeof(wchar_t);
    const std::size_t info_size =
        offsetof(FILE_RENAME_INFO, FileName) + name_bytes + sizeof(wchar_t);
    const auto storage =
        std::make_unique<std::max_align_t[]>(info_size / sizeof(std::max_align_t) + 1);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(storage.get());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name_bytes);
    std::memcpy(info->FileName, target.c_str(), name_bytes + sizeof(wchar_t));

    const std::string what = "cannot rename " + from + " to " + to;
    // Another renamer, or a reader that does not share deletion, holds the file for moments.
    const ULONGLONG deadline = GetTickCount64() + 2000;
    for (;;) {
        // A symbolic link or junction is renamed itself, never its target.
        win32::Handle file(CreateFileW(
            source.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file) {
            if (!SetFileInformationByHandle(file.get(), FileRenameInfo, info,
                                            static_cast<DWORD>(info_size)))
                win32::throw_last_error(what);
            return;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_SHARING_VIOLATION || GetTickCount64() > deadline)
            throw win32::system_error(error, what);
        Sleep(1);
    }
}

bool is_held_by_another_process(const std::error_code& error) {
    return error == std::error_code(ERROR_SHARING_VIOLATION, std::system_category());
}

void rename_replace(const std::string& from, const std::string& to) {
    const std::wstring source = win32::extended_path(from);
    const std::wstring target = win32::extended_path(to);
    // A file that a reader holds open without sharing deletion cannot be replaced (access denied,
    // or a sharing violation) until the reader lets go, and a record that many read, one after the
    // other, can stay held for a while. The pauses vary, so as not to keep meeting a reader that
    // looks at a fixed interval.
    const ULONGLONG deadline = GetTickCount64() + 2000;
    for (DWORD pause = 1;; pause = pause % 4 + 1) {
        if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
            return;
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
            GetTickCount64() > deadline)
            throw win32::system_error(error, "cannot rename " + from + " to " + to);
        Sleep(pause);
    }
}

namespace {

// Reads `file` from where it stands up to its end or `max_bytes` bytes.
std::string read_up_to(HANDLE file, std::size_t max_bytes, const std::string& path) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() < max_bytes) {
        const DWORD want = static_cast<DWORD>(std::min(sizeof buffer, max_bytes - bytes.size()));
        DWORD got = 0;
        if (!ReadFile(file, buffer, want, &got, nullptr))
            win32::throw_last_error("cannot read " + path);
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// A malformed name or an unreachable network path counts as absent too, since no file can be found
// under it.
bool is_not_found(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

// The attributes of a path, following a symbolic link or junction to its target.
std::optional<BY_HANDLE_FILE_INFORMATION> path_information(const std::string& path) {
    // Asking for attributes only and sharing everything keeps this from getting in the way of
    // other users of the file. FILE_FLAG_BACKUP_SEMANTICS is needed to open a directory.
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (is_not_found(error))
            return std::nullopt;
        throw win32::system_error(error, "cannot read the attributes of " + path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        win32::throw_last_error("cannot read the attributes of " + path);
    return info;
}

} // namespace

// Whatever exists and is not a directory is reported as a file. A link whose target is gone is
// NotFound, because the link is followed.
FileType file_type(const std::string& path) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = path_information(path);
    if (!info)
        return FileType::NotFound;
    return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileType::Directory
                                                                    : FileType::File;
}

bool remove_path(const std::string& path) {
    const std::wstring wide = win32::extended_path(path);
    // These are the attributes of the path itself, not of a link's target, so a link to a
    // directory goes to RemoveDirectoryW, which removes the link and leaves the target alone.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (is_not_found(error))
            return false;
        throw win32::system_error(error, "cannot remove " + path);
    }
    const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                             ? RemoveDirectoryW(wide.c_str())
                             : DeleteFileW(wide.c_str());
    if (removed)
        return true;
    // The entry may have vanished since its attributes were read; that gives the same false as a
    // path that was missing from the start.
    const DWORD error = GetLastError();
    if (is_not_found(error))
        return false;
    throw win32::system_error(error, "cannot remove " + path);
}

std::chrono::system_clock::time_point modification_time(const std::string& path) {
    const std::optional<BY_HANDLE_FILE_INFORMATION> info = path_information(path);
    // Unlike file_type, this has no value to return for a missing path, so absence becomes an
    // error.
    if (!info)
        throw win32::system_error(ERROR_FILE_NOT_FOUND, "cannot read the attributes of " + path);
    // FILETIME counts 100 ns intervals since 1601-01-01; the system clock counts from 1970.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(info->ftLastWriteTime.dwHighDateTime) << 32) |
                            info->ftLastWriteTime.dwLowDateTime;
    constexpr long long unix_epoch_ticks = 116444736000000000LL;
    // The subtraction is signed, so times before 1970 come out negative. A tick count of
    // 116444736010000000 leaves 10000000, which is one second after the epoch.
    const std::chrono::duration<long long, std::ratio<1, 10000000>> since_epoch(
        static_cast<long long>(ticks) - unix_epoch_ticks);
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes) {
    // Shared as the C library's fopen shares a file: while it is read, it is not renamed or
    // removed, which the callers' retries wait out.
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (is_not_found(error))
            return std::nullopt;
        throw win32::system_error(error, "cannot open " + path);
    }
    return read_up_to(file.get(), max_bytes, path);
}

class HeldFile::Impl {
public:
    win32::Handle file;
};

std::optional<HeldFile> HeldFile::hold(const std::string& path) {
    auto impl = std::make_unique<Impl>();
    // Shared for reading and writing, as scanners share, but not for deletion.
    impl->file = win32::Handle(CreateFileW(win32::extended_path(path).c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!impl->file)
        return std::nullopt;
    return HeldFile(std::move(impl));
}

HeldFile::HeldFile(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
HeldFile::HeldFile(HeldFile&&) noexcept = default;
HeldFile& HeldFile::operator=(HeldFile&&) noexcept = default;
HeldFile::~HeldFile() = default;

std::optional<std::string> read_own_file(const std::string& path, std::size_t max_bytes) {
    // The entry itself, a link or a directory too, so that it can be told apart and refused.
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                   nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (is_not_found(error))
            return std::nullopt;
        throw win32::system_error(error, "cannot open " + path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        win32::throw_last_error("cannot read the attributes of " + path);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        throw UnfitFile("a symbolic link or junction");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        throw UnfitFile("a directory");
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        throw UnfitFile("not a regular file");
    return read_up_to(file.get(), max_bytes, path);
}

namespace {

// The SID text of `sid`, or "an unreadable owner".
std::string sid_text(PSID sid) {
    LPWSTR text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text))
        return "an unreadable owner";
    std::string narrow = win32::narrow(text);
    LocalFree(text);
    return narrow;
}

// Whether `sid` is the process token's user or the owner the token gives new files.
bool is_own_sid(PSID sid) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const win32::Handle owned(token);
    for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
        DWORD size = 0;
        GetTokenInformation(token, kind, nullptr, 0, &size);
        if (size == 0)
            continue;
        const auto storage =
            std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
        if (!GetTokenInformation(token, kind, storage.get(), size, &size))
            continue;
        const PSID own = kind == TokenUser ? reinterpret_cast<TOKEN_USER*>(storage.get())->User.Sid
                                           : reinterpret_cast<TOKEN_OWNER*>(storage.get())->Owner;
        if (EqualSid(sid, own))
            return true;
    }
    return false;
}

} // namespace

std::optional<EntryStatus> entry_status(const std::string& path, bool follow_link) {
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
    if (!follow_link)
        flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(),
                                   FILE_READ_ATTRIBUTES | READ_CONTROL,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (is_not_found(error))
            return std::nullopt;
        throw win32::system_error(error, "cannot read the attributes of " + path);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        win32::throw_last_error("cannot read the attributes of " + path);
    EntryStatus status;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow_link)
        status.kind = EntryStatus::Kind::Link;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        status.kind = EntryStatus::Kind::Directory;
    else
        status.kind = GetFileType(file.get()) == FILE_TYPE_DISK ? EntryStatus::Kind::File
                                                                : EntryStatus::Kind::Other;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(file.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                        &owner, nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        throw win32::system_error(error, "cannot read the owner of " + path);
    status.owned_by_user = is_own_sid(owner);
    status.owner = sid_text(owner);
    LocalFree(descriptor);
    return status;
}

void list_directory(const std::string& dir, const std::function<void(const DirEntry&)>& visit) {
    std::wstring pattern = win32::extended_path(dir);
    // The separator is added only where it is lacking, as a drive root already ends in one.
    if (!pattern.empty() && pattern.back() != L'\\')
        pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        win32::throw_last_error("cannot open directory " + dir);
    // Created only after the check above, since unique_ptr would take INVALID_HANDLE_VALUE for a
    // handle to close. It also ends the search when visit throws.
    const std::unique_ptr<void, BOOL (*)(HANDLE)> closer(search, FindClose);
    // One entry is reused for the whole listing, so a visitor that keeps a name must copy it.
    DirEntry entry;
    // The opening call has already filled in the first result, so each round handles a result
    // before asking for the next.
    for (;;) {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            entry.name = win32::narrow(name);
            entry.is_directory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (entry.is_directory &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
                // A link to a directory: what counts is its target, which may be gone.
                try {
                    entry.is_directory = file_type(dir + "\\" + entry.name) == FileType::Directory;
                } catch (const std::system_error&) {
                    // One link that cannot be examined does not end the listing; it is still
                    // visited, as something other than a directory.
                    entry.is_directory = false;
                }
            }
            visit(entry);
        }
        if (!FindNextFileW(search, &found)) {
            // Running out of entries is also reported as a failed call, so the error code alone
            // tells a complete listing from a broken one.
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_FILES)
                return;
            throw win32::system_error(error, "cannot read directory " + dir);
        }
    }
}

} // namespace platform
