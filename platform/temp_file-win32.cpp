/*
 * Creates a file under a random name, trying again when the name is taken, and transfers data at
 * explicit offsets carried in an OVERLAPPED. The handle is opened without FILE_FLAG_OVERLAPPED, so
 * each ReadFile or WriteFile finishes before it returns and the structure can be a local variable.
 * Transfers run in loops, since one call takes only a 32-bit length.
 */
#include "platform/temp_file.h"

#include "platform/common-win32.h"
#include "platform/system.h"
#include "platform/temp_dir.h"

#include <algorithm>
#include <utility>

namespace platform {

struct TempFile::Handle {
    win32::Handle file;
};

namespace {

// Gives 16 hex digits for 8 random bytes, high half first: byte 0xA7 becomes "a7".
std::string random_name_part() {
    unsigned char bytes[8];
    fill_random(bytes, sizeof bytes);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Splits the offset into the two 32-bit halves that Windows expects: 0x100000005 gives Offset 5
// and OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t offset) {
    OVERLAPPED overlapped{};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

} // namespace

TempFile::TempFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
TempFile::TempFile(TempFile&&) noexcept = default;
TempFile& TempFile::operator=(TempFile&&) noexcept = default;
TempFile::~TempFile() = default;

TempFile TempFile::create(std::string_view directory, std::string_view prefix) {
    const std::string where = directory.empty() ? system_temp_directory() : std::string(directory);
    // Besides both separators, a colon is refused: in a Windows path it introduces a drive or an
    // alternate data stream.
    if (prefix.find_first_of("/\\:") != std::string_view::npos ||
        prefix.find('\0') != std::string_view::npos)
        throw win32::system_error(ERROR_INVALID_PARAMETER, "temporary file prefix");
    // CREATE_NEW fails on an existing name instead of opening that file, so a collision only costs
    // another round with a new random part. Attempts 0 to 16 allow 17 tries; an error other than a
    // taken name throws at once, as a new name would not cure it.
    for (int attempt = 0;; ++attempt) {
        std::string path = where;
        if (path.empty() || (path.back() != '\\' && path.back() != '/'))
            path += '\\';
        path += prefix;
        path += random_name_part();
        // Nobody else may open it, and the system removes it when this handle closes, however
        // the process ends. Inside the user's temporary directory its inherited ACL keeps others
        // out.
        HANDLE file = CreateFileW(win32::extended_path(path).c_str(),
                                  GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (win32::Handle::valid(file))
            return TempFile(std::make_unique<Handle>(Handle{win32::Handle(file)}));
        const DWORD error = GetLastError();
        if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 16)
            throw win32::system_error(error, "cannot create a temporary file in " + where);
    }
}

void TempFile::write_at(std::uint64_t offset, std::string_view bytes) {
    while (!bytes.empty()) {
        // Capped at 1 GiB so that the size fits a DWORD: 2.5 GiB goes out as 1, 1 and 0.5 GiB.
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        OVERLAPPED overlapped = at_offset(offset);
        DWORD written = 0;
        if (!WriteFile(m_handle->file.get(), bytes.data(), chunk, &written, &overlapped))
            win32::throw_last_error("cannot write a temporary file");
        bytes.remove_prefix(written);
        offset += written;
    }
}

std::size_t TempFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
        OVERLAPPED overlapped = at_offset(offset + done);
        DWORD got = 0;
        if (!ReadFile(m_handle->file.get(), buffer + done, chunk, &got, &overlapped)) {
            // With an offset in the OVERLAPPED, a synchronous read that starts at or past the end
            // fails with this error instead of returning zero bytes. It is an ordinary end of
            // file, and what was read so far is returned.
            if (GetLastError() == ERROR_HANDLE_EOF)
                break;
            win32::throw_last_error("cannot read a temporary file");
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

} // namespace platform
