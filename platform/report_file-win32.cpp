#include "platform/report_file.h"

#include "platform/common-win32.h"
#include "platform/file.h"

#include <atomic>

namespace platform {

namespace {

[[noreturn]] void refuse(PathRefusal refusal, const std::string& path) {
    throw std::system_error(make_error_code(refusal), path);
}

void check_attributes(DWORD attributes, const std::string& path) {
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        refuse(PathRefusal::SymbolicLink, path);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_DEVICE) != 0)
        refuse(PathRefusal::NotARegularFile, path);
}

// What is at `path`, the path itself and not what a link there points to: nothing (fine), a
// regular file (fine), or what is refused.
void check_target(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(win32::extended_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        throw win32::system_error(error, path);
    }
    check_attributes(attributes, path);
}

// Opens or creates `path` (CreateFileW's `disposition`) without following a reparse point at it,
// and checks that what it opened is a regular file on disk.
win32::Handle open_regular(const std::string& path, DWORD disposition) {
    win32::Handle file(CreateFileW(win32::extended_path(path).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ, nullptr, disposition,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file)
        win32::throw_last_error(path);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info))
        win32::throw_last_error(path);
    check_attributes(info.dwFileAttributes, path);
    if (GetFileType(file.get()) != FILE_TYPE_DISK)
        refuse(PathRefusal::NotARegularFile, path);
    return file;
}

std::atomic<unsigned> g_temp_number{0};

} // namespace

void create_marker_file(const std::string& path) {
    check_target(path);
    open_regular(path, OPEN_ALWAYS);
}

ReplacingFile::ReplacingFile(std::string path) : m_path(std::move(path)) {
    check_target(m_path);
    for (;;) {
        m_temp = m_path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(g_temp_number.fetch_add(1));
        try {
            m_handle = reinterpret_cast<std::intptr_t>(open_regular(m_temp, CREATE_NEW).release());
            return;
        } catch (const std::system_error& error) {
            // A file of that name left by a process of the same id: the next number.
            if (error.code().value() != ERROR_FILE_EXISTS ||
                error.code().category() != std::system_category())
                throw;
        }
    }
}

ReplacingFile::~ReplacingFile() {
    if (m_handle != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
        DeleteFileW(win32::extended_path(m_temp).c_str());
    }
}

void ReplacingFile::write(std::string_view bytes) {
    win32::write_all(reinterpret_cast<HANDLE>(m_handle), bytes, m_temp);
}

void ReplacingFile::commit() {
    const auto handle = reinterpret_cast<HANDLE>(std::exchange(m_handle, -1));
    try {
        if (!CloseHandle(handle))
            win32::throw_last_error(m_path);
        // MoveFileEx replaces a link planted at the path meanwhile, not what it points to.
        rename_replace(m_temp, m_path);
    } catch (...) {
        DeleteFileW(win32::extended_path(m_temp).c_str());
        throw;
    }
}

} // namespace platform
