/*
 * Adopts, reads, writes and closes side pipe ends through Win32 handles kept as integers.
 * adopt_side_pipe() checks a number before a SidePipeEnd holds it, and the members turn it back
 * into a HANDLE for each call.
 */
#include "platform/side_pipes.h"

#include "platform/common-win32.h"
#include "platform/side_pipes-common.h"

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

HANDLE handle_of(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}

} // namespace

void SidePipeEnd::close() noexcept {
    if (m_handle != -1)
        CloseHandle(handle_of(m_handle));
    m_handle = -1;
}

std::size_t SidePipeEnd::read(char* buffer, std::size_t size) {
    if (size == 0)
        return 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB, however large the buffer.
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(handle_of(m_handle), buffer, chunk, &got, nullptr)) {
            const DWORD error = GetLastError();
            // No writer is left, which is the normal end of the stream and not a failure.
            if (error == ERROR_BROKEN_PIPE)
                return 0;
            throw win32::system_error(error, "cannot read from the parent");
        }
        // A zero-byte write at the other end can complete a read with nothing; returning 0 for it
        // would look like the end, so the loop reads again.
        if (got > 0)
            return got;
    }
}

void SidePipeEnd::write_all(std::string_view bytes) {
    win32::write_all(handle_of(m_handle), bytes, "cannot write to the parent");
}

bool SidePipeEnd::write_whole(std::string_view message) noexcept {
    if (message.size() > atomic_size || m_handle == -1)
        return false;
    DWORD written = 0;
    return WriteFile(handle_of(m_handle), message.data(), static_cast<DWORD>(message.size()),
                     &written, nullptr) &&
           written == message.size();
}

namespace detail {

std::optional<std::intptr_t> adopt_side_pipe(std::intptr_t value) {
    const HANDLE handle = handle_of(value);
    if (!win32::Handle::valid(handle) || GetFileType(handle) != FILE_TYPE_PIPE)
        return std::nullopt;
    if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0))
        win32::throw_last_error("side pipe");
    // No duplicate is made: the number the parent named stays the one in use.
    return value;
}

} // namespace detail

} // namespace platform
