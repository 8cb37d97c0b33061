#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Test support: compiled terminfo entries built byte by byte.
namespace runner::term::testing {

// Values by position, as they are stored: flags as bytes (0 absent, 1 set, -2 cancelled),
// numbers (-1 absent, -2 cancelled), strings (nothing = absent).
struct RawEntry {
    std::string names = "test|a test terminal";
    bool wide_numbers = false; // magic 01036 with 32-bit numbers, else 0432 with 16-bit ones
    std::vector<int> flags;
    std::vector<std::int32_t> numbers;
    std::vector<std::optional<std::string>> strings;
    std::string extended; // bytes after the string table
};

std::string compile(const RawEntry& entry);

// xterm-256color's setaf: colours 0-7, 8-15 as bright and the rest from the 256-colour cube.
inline const std::string setaf_256 =
    "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m";

// An entry from capability names; positions come from the standard lists.
RawEntry entry_with(const std::map<std::string, std::int32_t>& numbers,
                    const std::map<std::string, std::string>& strings,
                    const std::vector<std::string>& flags = {});

// A well-formed extended section (one flag, one number, one string), as compilers append it.
std::string extended_section();

} // namespace runner::term::testing
