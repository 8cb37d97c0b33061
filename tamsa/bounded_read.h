#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// Reads that never take more than a caller's limit, so that an oversized input costs a bounded
// amount of memory. Each returns at most `limit` + 1 bytes: a result longer than `limit` tells the
// caller that the input is too large.
namespace tamsa {

// Reads `stream` (standard input, in binary mode) up to its end or the bound. Throws
// std::system_error on a read error.
std::string read_stream_bounded(std::FILE* stream, std::size_t limit);

// Reads a file of the mailbox: never through a symbolic link at its last component, never
// blocking. Nothing when the file does not exist; throws platform::UnfitFile when it is not a
// regular file of the user's own (a link, a FIFO, a folder, another user's file), and
// std::system_error when it cannot be read.
std::optional<std::string> read_file_bounded(const std::filesystem::path& path, std::size_t limit);

} // namespace tamsa
