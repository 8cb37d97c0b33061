#include "platform/temp_dir.h"

#include "platform/common-win32.h"
#include "platform/system.h"

#include <filesystem>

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

// Without a word: a failure to remove the directory is ignored, by contract.
void remove_tree(const std::string& utf8_path) noexcept try {
    namespace fs = std::filesystem;
    const std::wstring path = win32::widen(utf8_path);
    std::error_code ignored;
    if (fs::remove_all(path, ignored) != static_cast<std::uintmax_t>(-1))
        return;
    // Read-only files refuse deletion on Windows: clear the attribute everywhere, then retry.
    for (fs::recursive_directory_iterator it(path, ignored), end; !ignored && it != end;
         it.increment(ignored))
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ignored);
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
