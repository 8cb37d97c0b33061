#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A terminal description entry read from the compiled terminfo format of term(5).
namespace runner::term {

// Why an entry could not be found or read. Loading catches it and falls back to the console.
class TerminfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TermInfo {
    std::vector<std::string> names;
    std::map<std::string, bool, std::less<>> flags;
    std::map<std::string, std::uint32_t, std::less<>> numbers;
    std::map<std::string, std::string, std::less<>> strings;

    const std::string* string(std::string_view name) const;
    const std::uint32_t* number(std::string_view name) const;
};

// Compiled entries are far below this; a larger file is not a terminal description.
inline constexpr std::size_t max_terminfo_file_size = 1024 * 1024;

// Parses a compiled entry with either magic number (0432: 16-bit numbers, 01036: 32-bit numbers).
// Capabilities absent or cancelled in the entry are left out, as are positions past the standard
// lists; the extended capabilities that may follow the string table are not read. Every count and
// offset is checked against the bytes given; a violation throws TerminfoError.
TermInfo parse_terminfo(std::string_view bytes);

// Reads and parses the file. Throws TerminfoError when it is not a regular file, is larger than
// max_terminfo_file_size, cannot be read or is not a compiled entry.
TermInfo read_terminfo_file(const std::filesystem::path& path);

} // namespace runner::term
