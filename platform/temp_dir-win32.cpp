#include "platform/temp_dir.h"

#include "platform/common-win32.h"
#include "platform/system.h"

#include <memory>

namespace platform {
namespace {

std::wstring temp_root() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (;;) {
        const DWORD size = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (size == 0)
            win32::throw_last_error("cannot find the temporary directory");
        if (size < buffer.size()) {
            buffer.resize(size);
            return buffer;
        }
        buffer.resize(size);
    }
}

std::wstring random_suffix() {
    unsigned char bytes[8];
    fill_random(bytes, sizeof bytes);
    static constexpr wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Removes a directory and everything in it; false when something stayed. Works on the wide
// extended-length path, which is not held to MAX_PATH (std::filesystem::remove_all is). A link
// or junction is removed, never followed.
bool remove_contents_and_self(const std::wstring& dir) {
    bool all_removed = true;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
        const std::unique_ptr<void, BOOL (*)(HANDLE)> closer(search, FindClose);
        do {
            const std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L'\\' + found.cFileName;
            // Read-only files and folders refuse deletion on Windows.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            const DWORD attributes = found.dwFileAttributes;
            bool removed;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
                removed = DeleteFileW(path.c_str());
            else if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
                removed = RemoveDirectoryW(path.c_str());
            else
                removed = remove_contents_and_self(path);
            all_removed = all_removed && removed;
        } while (FindNextFileW(search, &found));
    }
    SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    return RemoveDirectoryW(dir.c_str()) && all_removed;
}

// Without a word: a failure to remove the directory is ignored, by contract.
void remove_tree(const std::string& utf8_path) noexcept try {
    remove_contents_and_self(win32::extended_path(utf8_path));
} catch (...) {
}

// The long form of a path: GetTempPathW may answer with 8.3 short names.
std::wstring long_path(const std::wstring& path) {
    std::wstring buffer(path.size() + MAX_PATH, L'\0');
    const DWORD size =
        GetLongPathNameW(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (size == 0 || size >= buffer.size())
        return path;
    buffer.resize(size);
    return buffer;
}

} // namespace

std::string system_temp_directory() {
    std::wstring root = long_path(temp_root());
    // GetTempPathW ends the path with a backslash; a drive's root keeps its own.
    if (root.size() > 3 && root.back() == L'\\')
        root.pop_back();
    return win32::narrow(root);
}

TempDir TempDir::create(std::string_view prefix) {
    const std::wstring root = temp_root();
    const std::wstring wide_prefix = win32::widen(prefix);
    for (int attempt = 0;; ++attempt) {
        const std::wstring path = root + wide_prefix + random_suffix();
        // Inside the user's own temporary directory, whose inherited ACL already keeps others out.
        if (CreateDirectoryW(path.c_str(), nullptr))
            return TempDir(win32::narrow(long_path(path)));
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS || attempt == 16)
            throw win32::system_error(error, "cannot create a temporary directory");
    }
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        if (!m_path.empty())
            remove_tree(m_path);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

TempDir::~TempDir() {
    if (!m_path.empty())
        remove_tree(m_path);
}

} // namespace platform
