#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Where terminal description files are looked for.
namespace runner::term {

// What the search reads from the process: environment variables (as UTF-8, nothing when unset or
// not valid text) and the user's home directory. Tests supply their own.
struct TermEnvironment {
    std::function<std::optional<std::string>(std::string_view)> get;
    std::function<std::optional<std::string>()> home;
};

// What separates the directories of TERMINFO_DIRS: ';' on Windows, as in PATH there, where ':'
// follows every drive letter; ':' elsewhere.
#ifdef _WIN32
inline constexpr char search_path_separator = ';';
#else
inline constexpr char search_path_separator = ':';
#endif

// The directories to search, in order: TERMINFO; then each part of TERMINFO_DIRS (split at
// `separator`, an empty part standing for /usr/share/terminfo) or, when that is unset,
// ~/.terminfo, /etc/terminfo, /lib/terminfo, /usr/share/terminfo and /boot/system/data/terminfo.
std::vector<std::filesystem::path> terminfo_directories(const TermEnvironment& env,
                                                        char separator = search_path_separator);

// The file of entry `name` (UTF-8) in the first existing directory that has it: dir/C/name, else
// dir/X/name, C being the name's first character and X its code point in lower-case hexadecimal.
std::optional<std::filesystem::path>
find_terminfo_file(std::string_view name, std::span<const std::filesystem::path> directories);

// A path from UTF-8 text, on every platform.
std::filesystem::path utf8_path(std::string_view text);

} // namespace runner::term
