/*
 * Reads a stream or a mailbox file up to one byte past a limit, the extra byte being the sign of
 * oversized input.
 */
#include "tamsa/bounded_read.h"

#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

std::string read_stream_bounded(std::FILE* stream, std::size_t limit) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() <= limit) {
        // With a limit of 20000 the requests are 16384 and then 3617 bytes, so the loop ends at
        // 20001.
        std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        std::size_t got = std::fread(buffer, 1, want, stream);
        bytes.append(buffer, got);
        if (got < want) {
            if (std::ferror(stream)) {
                // An errno of 0 would make the exception describe success.
                int error = errno != 0 ? errno : EIO;
                throw std::system_error(error, std::generic_category(), "read standard input");
            }
            break;
        }
    }
    return bytes;
}

std::optional<std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
    return platform::read_own_file(platform::path_text(path), limit + 1);
}

} // namespace tamsa
