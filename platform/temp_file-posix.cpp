/*
 * Creates a file with mkostemp, unlinks its name at once and from then on reaches it only through
 * the descriptor. Reads and writes pass their offset to pread and pwrite, so they neither use nor
 * move the descriptor's file position. Both loops carry on after short transfers and interrupted
 * calls.
 */
#include "platform/temp_file.h"

#include "platform/fd-posix.h"
#include "platform/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

struct TempFile::Handle {
    posix::UniqueFd fd;
};

TempFile::TempFile(std::unique_ptr<Handle> handle) : m_handle(std::move(handle)) {}
// Defaulted here, where Handle is a complete type, because unique_ptr has to be able to delete it.
// A moved-from TempFile holds a null handle: it may be destroyed or assigned to, but not read or
// written.
TempFile::TempFile(TempFile&&) noexcept = default;
TempFile& TempFile::operator=(TempFile&&) noexcept = default;
TempFile::~TempFile() = default;

TempFile TempFile::create(std::string_view directory, std::string_view prefix) {
    const std::string where = directory.empty() ? system_temp_directory() : std::string(directory);
    // A slash would lead out of the chosen directory, and a zero byte would end the name early for
    // mkostemp.
    if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos)
        throw std::system_error(EINVAL, std::system_category(), "temporary file prefix");
    std::string pattern = where;
    // Both "/var/tmp" and "/var/tmp/" with prefix "spill-" give "/var/tmp/spill-XXXXXX".
    if (pattern.empty() || pattern.back() != '/')
        pattern += '/';
    pattern += prefix;
    pattern += "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkostemp makes the file with mode 0600.
    posix::UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
    if (!fd)
        posix::throw_errno("cannot create a temporary file in " + where);
    // Nameless from here on: the system frees it with the last descriptor, whatever ends the
    // process.
    if (::unlink(name.data()) != 0)
        posix::throw_errno("cannot remove the name of the temporary file " +
                           std::string(name.data()));
    return TempFile(std::make_unique<Handle>(Handle{std::move(fd)}));
}

void TempFile::write_at(std::uint64_t offset, std::string_view bytes) {
    const posix::FileSizeSignalBlock block;
    while (!bytes.empty()) {
        const ssize_t written =
            ::pwrite(m_handle->fd.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            posix::throw_errno("cannot write a temporary file");
        }
        // pwrite may take fewer bytes than offered. If 4 of 10 bytes go out at offset 100, the
        // next round writes the other 6 at 104.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
}

std::size_t TempFile::read_at(std::uint64_t offset, char* buffer, std::size_t size) const {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(m_handle->fd.get(), buffer + done, size - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            posix::throw_errno("cannot read a temporary file");
        }
        // Zero means the end of the file, not an error; without this exit the loop would never
        // finish.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

} // namespace platform
