#include "tamsa/bounded_read.h"

#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

std::string read_stream_bounded(std::FILE* stream, std::size_t limit) {
    std::string bytes;
    char buffer[16384];
    while (bytes.size() <= limit) {
        std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        std::size_t got = std::fread(buffer, 1, want, stream);
        bytes.append(buffer, got);
        if (got < want) {
            if (std::ferror(stream)) {
                int error = errno != 0 ? errno : EIO;
                throw std::system_error(error, std::generic_category(), "read standard input");
            }
            break;
        }
    }
    return bytes;
}

std::optional<std::string> read_file_bounded(const fs::path& path, std::size_t limit) {
    errno = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        int error = errno != 0 ? errno : EIO;
        std::error_code status_error;
        if (fs::status(path, status_error).type() == fs::file_type::not_found) {
            return std::nullopt;
        }
        throw std::system_error(error, std::generic_category(),
                                "open " + platform::path_text(path));
    }
    std::string bytes;
    char buffer[16384];
    while (bytes.size() <= limit) {
        std::size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
        file.read(buffer, static_cast<std::streamsize>(want));
        bytes.append(buffer, static_cast<std::size_t>(file.gcount()));
        if (file.eof()) {
            break;
        }
        if (!file) {
            throw std::system_error(EIO, std::generic_category(),
                                    "read " + platform::path_text(path));
        }
    }
    return bytes;
}

} // namespace tamsa
