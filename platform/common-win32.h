#pragma once

// Helpers shared by the Win32 implementation files only: text at the UTF-16 boundary, system
// errors and owned handles.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/utf8.h"

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace platform::win32 {

inline std::system_error system_error(DWORD code, const std::string& what) {
    return std::system_error(static_cast<int>(code), std::system_category(), what);
}

[[noreturn]] inline void throw_last_error(const std::string& what) {
    throw system_error(GetLastError(), what);
}

// UTF-8 to UTF-16. Invalid UTF-8 is an error: a path or argument must arrive as it was meant.
inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    if (utf8.size() > static_cast<std::size_t>(INT_MAX))
        throw system_error(ERROR_INVALID_PARAMETER, "text too long");
    const int in_size = static_cast<int>(utf8.size());
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, nullptr, 0);
    if (size == 0)
        throw_last_error("invalid UTF-8 text");
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), in_size, wide.data(), size);
    return wide;
}

// UTF-16 to UTF-8. With `strict`, a lone surrogate is an error; otherwise it becomes U+FFFD.
inline std::string narrow(std::wstring_view utf16, bool strict = false) {
    if (utf16.empty())
        return {};
    if (utf16.size() > static_cast<std::size_t>(INT_MAX))
        throw system_error(ERROR_INVALID_PARAMETER, "text too long");
    const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
    const int in_size = static_cast<int>(utf16.size());
    const int size =
        WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in_size, nullptr, 0, nullptr, nullptr);
    if (size == 0)
        throw_last_error("invalid UTF-16 text");
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, utf16.data(), in_size, text.data(), size, nullptr, nullptr);
    return text;
}

// UTF-16 to UTF-8 without loss: a lone surrogate becomes its three-byte form (WTF-8), which is
// not valid UTF-8, so that a check for text rejects it instead of seeing U+FFFD.
inline std::string narrow_wtf8(std::wstring_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t cp = static_cast<char16_t>(utf16[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < utf16.size()) {
            const char32_t low = static_cast<char16_t>(utf16[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        utf8::append(out, cp);
    }
    return out;
}

// The three-byte form of a surrogate (ED A0..BF 80..BF) at the front of `text`, and its value.
inline bool is_encoded_surrogate(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    return text.size() >= 3 && byte(0) == 0xED && byte(1) >= 0xA0 && byte(1) <= 0xBF &&
           (byte(2) & 0xC0) == 0x80;
}
inline char32_t surrogate_of(std::string_view text) {
    return 0xD000 | ((static_cast<unsigned char>(text[1]) & 0x3F) << 6) |
           (static_cast<unsigned char>(text[2]) & 0x3F);
}

// UTF-8 to UTF-16, also taking the three-byte form of a lone surrogate that narrow_wtf8 makes, so
// that such a text passes on unchanged (a process argument handed to a child). Anything else
// that is not UTF-8 is an error.
inline std::wstring widen_wtf8(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        utf8::Sequence sequence = utf8::decode_front(text);
        if (!sequence.valid && is_encoded_surrogate(text))
            sequence = {true, surrogate_of(text), 3};
        if (!sequence.valid)
            throw system_error(ERROR_NO_UNICODE_TRANSLATION, "invalid UTF-8 text");
        const char32_t cp = sequence.code_point;
        if (cp >= 0x10000) {
            out += static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10));
            out += static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        text.remove_prefix(sequence.length);
    }
    return out;
}

// A path for the wide file functions of the system: UTF-8 to UTF-16 in its full, extended-length
// form (\\?\C:\dir\file, \\?\UNC\server\share\file), which the system does not hold to MAX_PATH.
// A relative path is made absolute against the current directory, as the system would; a path
// in the \\?\ or \\.\ form already is passed on as it is.
inline std::wstring extended_path(std::string_view utf8) {
    std::wstring wide = widen(utf8);
    if (wide.empty() || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    std::wstring full(wide.size() + 64, L'\0');
    for (;;) {
        const DWORD size =
            GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (size == 0)
            return wide; // the call that uses the path reports what is wrong with it
        if (size < full.size()) {
            full.resize(size);
            break;
        }
        full.resize(size);
    }
    // A device name (NUL, C:\dir\con.txt) comes back as \\.\NUL or \\.\con: kept as it is.
    if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\"))
        return full;
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    return full;
}

// An owned kernel handle; both null and INVALID_HANDLE_VALUE count as none.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(Handle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            close();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { close(); }

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return valid(m_handle); }
    HANDLE release() { return std::exchange(m_handle, nullptr); }
    void close() {
        if (valid(m_handle))
            CloseHandle(m_handle);
        m_handle = nullptr;
    }

    static bool valid(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_handle = nullptr;
};

// Writes all bytes to a file or pipe handle. `what` becomes a string only for an error: this is
// on the path of every report write.
// `done`, when given, counts the bytes that went out, also when the write then fails.
inline void write_all(HANDLE handle, std::string_view bytes, std::string_view what,
                      std::size_t* done = nullptr) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr))
            throw_last_error(std::string(what));
        bytes.remove_prefix(written);
        if (done != nullptr)
            *done += written;
    }
}

// Keeps room on the calling thread's stack for the exception filter that reports a stack
// overflow (fatal.h).
inline void guarantee_stack_for_fatal_report() {
    ULONG size = 64 * 1024;
    SetThreadStackGuarantee(&size);
}

} // namespace platform::win32
