#include "platform/file.h"

#include "platform/common-win32.h"

#include <cstddef>
#include <cstring>
#include <memory>

namespace platform {

std::filesystem::path u8path(std::string_view utf8) {
    return std::filesystem::path(win32::widen(utf8));
}

std::string path_text(const std::filesystem::path& path) {
    return win32::narrow(path.native());
}

void write_file(const std::string& path, std::string_view bytes) {
    win32::Handle file(CreateFileW(win32::widen(path).c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        win32::throw_last_error("cannot create " + path);
    win32::write_all(file.get(), bytes, "cannot write " + path);
    if (!CloseHandle(file.release()))
        win32::throw_last_error("cannot close " + path);
}

namespace {

void write_new(const std::string& path, std::string_view bytes, bool durable) {
    const std::wstring wide = win32::widen(path);
    // The user's own data directory already keeps others out through its inherited ACL.
    win32::Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        win32::throw_last_error("cannot create " + path);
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
    const DWORD attributes = GetFileAttributesW(win32::widen(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        win32::throw_last_error("cannot sync " + path);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        throw win32::system_error(ERROR_DIRECTORY, "cannot sync " + path);
}

void create_private_directory(const std::string& path) {
    const std::wstring wide = win32::widen(path);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return;
        throw std::system_error(std::make_error_code(std::errc::not_a_directory),
                                "cannot create directory " + path);
    }
    throw win32::system_error(error, "cannot create directory " + path);
}

void rename_no_replace(const std::string& from, const std::string& to) {
    // MoveFileExW would open the source sharing deletion, so two processes could each open it
    // and each rename it, the second move taking the file from where the first put it (a handle
    // follows its file). Opened here without FILE_SHARE_DELETE, the source has one renamer at a
    // time, and once it is renamed there is nothing left at `from` for a second one to open.
    const std::wstring source = win32::widen(from);
    const std::wstring target = win32::widen(to);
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
        win32::Handle file(CreateFileW(source.c_str(), DELETE | SYNCHRONIZE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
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

} // namespace platform
