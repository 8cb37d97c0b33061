#include "platform/file.h"

#include "platform/common-win32.h"

namespace platform {

std::filesystem::path u8path(std::string_view utf8) {
    return std::filesystem::path(win32::widen(utf8));
}

std::string path_text(const std::filesystem::path& path) {
    return win32::narrow(path.native());
}

void write_new_file_durably(const std::string& path, std::string_view bytes) {
    const std::wstring wide = win32::widen(path);
    // The user's own data directory already keeps others out through its inherited ACL.
    win32::Handle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        win32::throw_last_error("cannot create " + path);
    try {
        win32::write_all(file.get(), bytes, "cannot write " + path);
        if (!FlushFileBuffers(file.get()))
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
    }
    throw win32::system_error(error, "cannot create directory " + path);
}

void rename_no_replace(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists, and it fails when `from`
    // is gone: of several processes moving the same file, one wins.
    if (!MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), 0))
        win32::throw_last_error("cannot rename " + from + " to " + to);
}

} // namespace platform
