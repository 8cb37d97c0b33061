#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Function names and source lines of code addresses, read from the program's own debug
// information while it runs (no external program). Built with libdw (Debian's libdw-dev) on
// POSIX; a build without it, and the Windows build, read none, and say so.
namespace platform {

struct CodeSource {
    std::string function; // demangled; empty when the module names none at the address
    std::string file;     // as the compiler recorded it; empty when there is no line table
    int line = 0;
};

// What the debug information says of the code at `address` (inside the call, not the return
// address after it): the function there, and when it was inlined, the functions it was inlined
// into, each at its call's line, innermost first. Empty when this build reads no debug
// information or no module holds the address.
std::vector<CodeSource> code_sources(std::uintptr_t address);

// Whether this build reads debug information at all.
bool reads_debug_information();

// Whether the program's executable carries the line tables that code_source reads.
bool program_has_debug_information();

} // namespace platform
