#pragma once

#include <cstdio>
#include <string>

// The output of the fixture tests that print more than the runner keeps in memory, shared with the
// tests that check every byte of it: numbered lines of varying length, so that the pieces in which
// the runner reads a spilled file back end at every kind of place (inside multi-byte characters, an
// invalid byte, markup that CDATA splits, control bytes), then an end marker.
namespace runner::testing {

inline std::string numbered_line(unsigned number) {
    char head[16];
    std::snprintf(head, sizeof head, "line %08u ", number);
    std::string line = head;
    line += "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xFF ]]> <? \x1B[0m \"\\\t";
    line.append(number % 37, '.');
    line += '\n';
    return line;
}

inline constexpr const char* numbered_lines_end = "end of the numbered lines\n";

} // namespace runner::testing
