/*
 * Sends bytes to the Windows standard streams by one of two routes: a console gets UTF-16 from the
 * ConsoleWriter of that stream, any other handle goes to win32::write_all with the bytes as they
 * are. The handle is looked up anew for each write, so a replaced standard handle counts from the
 * next write on, except that standard error stays with the duplicate once keep_standard_error has
 * stored one.
 */
#include "platform/stdio.h"

#include "platform/common-win32.h"
#include "platform/stdio-common.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

// The duplicate of standard error that keep_standard_error made, or null.
std::atomic<HANDLE> g_kept_err{nullptr};

HANDLE std_handle(StdStream stream) {
    if (stream == StdStream::Err) {
        if (const HANDLE kept = g_kept_err.load(std::memory_order_relaxed))
            return kept;
    }
    return GetStdHandle(stream == StdStream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

// GetConsoleMode succeeds only on a console handle, so its result is the test and the mode itself
// is not used.
bool is_console_handle(HANDLE handle) {
    DWORD mode = 0;
    return win32::Handle::valid(handle) && GetConsoleMode(handle, &mode) != 0;
}

// The length of the longest prefix of `bytes` that does not end inside a UTF-8 sequence.
std::size_t complete_prefix(std::string_view bytes) {
    // Looks back for the last byte that is no continuation byte (10xxxxxx) and compares the length
    // it announces with the bytes present. For 'a' E2 9C it stops at E2 with back = 2; 3 > 2, so
    // the prefix is 1 byte long.
    for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) != 0x80) {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? bytes.size() - back : bytes.size();
        }
    }
    // Three continuation bytes at the end close a four-byte character or are invalid; waiting for
    // more would help neither, so all of it goes out.
    return bytes.size();
}

// A console shows UTF-16; the bytes of a character split between two writes wait for the rest.
class ConsoleWriter {
public:
    void write(HANDLE handle, std::string_view bytes) {
        std::lock_guard lock(m_mutex);
        // With E2 9C in one write and 93 in the next, the first shows nothing and the second shows
        // the whole character.
        std::string text = std::exchange(m_pending, {});
        text.append(bytes);
        const std::size_t complete = complete_prefix(text);
        m_pending = text.substr(complete);
        text.resize(complete);
        const std::wstring wide = to_utf16(text);
        std::wstring_view rest = wide;
        while (!rest.empty()) {
            DWORD written = 0;
            const auto chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 14));
            if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr))
                win32::throw_last_error("cannot write to the console");
            // Advances by what the console took, which may be less than the chunk.
            rest.remove_prefix(written);
        }
    }

private:
    // Invalid bytes become U+FFFD rather than failing the write.
    static std::wstring to_utf16(std::string_view text) {
        // MultiByteToWideChar treats a length of 0 as an error, hence the early return.
        if (text.empty())
            return {};
        const int size =
            MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
        return wide;
    }

    std::mutex m_mutex;
    std::string m_pending;
};

// One writer per stream, so that half a character left over from one is never joined to bytes of
// the other.
ConsoleWriter& console_writer(StdStream stream) {
    static ConsoleWriter out;
    static ConsoleWriter err;
    return stream == StdStream::Out ? out : err;
}

} // namespace

void keep_standard_error() {
    // The first call decides for good: when it finds no usable handle, later calls do not try
    // again. The duplicate is not closed, as std_handle may return it at any later time.
    static std::once_flag once;
    std::call_once(once, [] {
        const HANDLE own = GetStdHandle(STD_ERROR_HANDLE);
        HANDLE kept = nullptr;
        // Not inheritable: the program's own children get their standard error as it is then.
        if (win32::Handle::valid(own) &&
            DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &kept, 0, FALSE,
                            DUPLICATE_SAME_ACCESS))
            g_kept_err.store(kept);
    });
}

void write_std(StdStream stream, std::string_view bytes) {
    const std::lock_guard lock(stdio_detail::write_lock());
    const HANDLE handle = std_handle(stream);
    if (!win32::Handle::valid(handle))
        throw win32::system_error(ERROR_INVALID_HANDLE, "no standard stream to write to");
    // Declared outside the try so that the handler can still read the count.
    std::size_t written = 0;
    try {
        if (is_console_handle(handle))
            console_writer(stream).write(handle, bytes);
        else
            win32::write_all(handle, bytes, "cannot write to a standard stream", &written);
    } catch (const std::system_error& error) {
        throw StdWriteError(error, written);
    }
}

OutputBacklog output_backlog() {
    return {};
}

// The category is compared along with the number, so an equal number from another category does
// not match.
bool is_broken_pipe(const std::error_code& error) {
    return error == std::error_code(ERROR_BROKEN_PIPE, std::system_category()) ||
           error == std::error_code(ERROR_NO_DATA, std::system_category());
}

bool is_console(StdStream stream) {
    return is_console_handle(std_handle(stream));
}

BrokenPipeGuard::BrokenPipeGuard() = default;
BrokenPipeGuard::~BrokenPipeGuard() = default;

} // namespace platform
