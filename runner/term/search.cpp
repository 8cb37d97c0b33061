/*
 * Turns an entry name and an environment into the path of a terminfo file, without opening the
 * file. terminfo_directories lists the candidates unchecked, and find_terminfo_file takes the
 * first match, so list order is precedence. No state is kept between calls.
 */
#include "runner/term/search.h"

#include "runner/core/hex.h"

#include <cstdint>

namespace runner::term {
namespace {

constexpr std::string_view default_directory = "/usr/share/terminfo";

// The first character of `text` as UTF-8 bytes and its code point; nothing when `text` is empty
// or does not start with a well-formed sequence.
struct FirstChar {
    std::string_view bytes;
    std::uint32_t code_point;
};

std::optional<FirstChar> first_char(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > text.size()) {
        return std::nullopt;
    }
    // The mask drops the length marker from the lead byte, and each later byte adds six bits. For
    // C3 A9, length is 2, 0xC3 & 0x1F gives 3, and (3 << 6) | 0x29 gives 0xE9.
    std::uint32_t code_point = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80) {
            return std::nullopt;
        }
        code_point = (code_point << 6) | (byte & 0x3Fu);
    }
    return FirstChar{text.substr(0, length), code_point};
}

// The error_code overload keeps an unreadable path from throwing; it counts as absent and the
// search moves on.
bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

} // namespace

std::filesystem::path utf8_path(std::string_view text) {
    // char8_t input makes the path constructor decode UTF-8; plain char would use the native
    // narrow encoding on Windows.
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::vector<std::filesystem::path> terminfo_directories(const TermEnvironment& env,
                                                        char separator) {
    std::vector<std::filesystem::path> directories;
    if (auto terminfo = env.get("TERMINFO")) {
        directories.push_back(utf8_path(*terminfo));
    }
    if (auto dirs = env.get("TERMINFO_DIRS")) {
        std::string_view rest = *dirs;
        while (true) {
            std::size_t end = rest.find(separator);
            std::string_view part = rest.substr(0, end);
            // The body runs before the end test, so an empty variable still yields the default
            // directory once, and with ':' "/a::/b" yields /a, the default, /b.
            directories.push_back(utf8_path(part.empty() ? default_directory : part));
            if (end == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(end + 1);
        }
        // A set TERMINFO_DIRS replaces the home and fixed directories below, while TERMINFO stays
        // in front.
        return directories;
    }
    if (auto home = env.home()) {
        directories.push_back(utf8_path(*home) / ".terminfo");
    }
    for (std::string_view fixed :
         {std::string_view("/etc/terminfo"), std::string_view("/lib/terminfo"), default_directory,
          std::string_view("/boot/system/data/terminfo")}) {
        directories.push_back(utf8_path(fixed));
    }
    return directories;
}

std::optional<std::filesystem::path>
find_terminfo_file(std::string_view name, std::span<const std::filesystem::path> directories) {
    auto first = first_char(name);
    if (!first) {
        return std::nullopt;
    }
    for (const auto& directory : directories) {
        if (!path_exists(directory)) {
            continue;
        }
        // For "xterm" this tries x/xterm, then 78/xterm, before the next directory.
        for (const auto& sub : {std::string(first->bytes), lower_hex(first->code_point)}) {
            // Joined as text: a name that looks absolute must not replace the directory.
            std::filesystem::path candidate = directory;
            candidate += utf8_path("/" + sub + "/" + std::string(name));
            if (path_exists(candidate)) {
                return candidate;
            }
        }
    }
    return std::nullopt;
}

} // namespace runner::term
