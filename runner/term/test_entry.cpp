/*
 * Builds compiled terminfo entries for the tests. entry_with() places named capabilities at their
 * standard positions in a RawEntry, and compile() lays that out as bytes: header, names, flags,
 * numbers, string offsets, string table and, if given, an extended section. compile() stores the
 * values unchecked, so a test can include ones that a reader has to treat specially.
 */
#include "runner/term/test_entry.h"

#include "runner/term/capabilities.h"

#include <algorithm>
#include <stdexcept>

namespace runner::term::testing {
namespace {

// Writes the low width bytes of value, lowest first: 01036 in two bytes is 1e 02, and -1 is ff ff.
// A value too large for the width loses its upper bits.
void put(std::string& out, std::int32_t value, int width) {
    auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
    }
}

template <typename Names> std::size_t position(const Names& names, const std::string& name) {
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
        throw std::invalid_argument("no standard capability " + name);
    }
    return static_cast<std::size_t>(it - names.begin());
}

} // namespace

std::string compile(const RawEntry& entry) {
    std::string table;
    std::vector<std::int32_t> offsets;
    for (const auto& value : entry.strings) {
        // An absent string takes no room in the table; an empty one still gets an offset and a
        // terminator.
        if (!value) {
            offsets.push_back(-1);
            continue;
        }
        offsets.push_back(static_cast<std::int32_t>(table.size()));
        table += *value;
        table.push_back('\0');
    }
    std::string out;
    put(out, entry.wide_numbers ? 01036 : 0432, 2);
    put(out, static_cast<std::int32_t>(entry.names.size() + 1), 2);
    put(out, static_cast<std::int32_t>(entry.flags.size()), 2);
    put(out, static_cast<std::int32_t>(entry.numbers.size()), 2);
    put(out, static_cast<std::int32_t>(offsets.size()), 2);
    put(out, static_cast<std::int32_t>(table.size()), 2);
    out += entry.names;
    out.push_back('\0');
    for (int flag : entry.flags) {
        out.push_back(static_cast<char>(flag));
    }
    // Numbers start at an even offset: 12 + 21 + 2 = 35 bytes become 36.
    if (out.size() % 2 != 0) {
        out.push_back('\0');
    }
    for (std::int32_t number : entry.numbers) {
        put(out, number, entry.wide_numbers ? 4 : 2);
    }
    for (std::int32_t offset : offsets) {
        put(out, offset, 2);
    }
    out += table;
    if (!entry.extended.empty()) {
        if (out.size() % 2 != 0) {
            out.push_back('\0');
        }
        out += entry.extended;
    }
    return out;
}

RawEntry entry_with(const std::map<std::string, std::int32_t>& numbers,
                    const std::map<std::string, std::string>& strings,
                    const std::vector<std::string>& flags) {
    RawEntry entry;
    for (const auto& name : flags) {
        std::size_t at = position(boolean_capability_names(), name);
        entry.flags.resize(std::max(entry.flags.size(), at + 1), 0);
        entry.flags[at] = 1;
    }
    for (const auto& [name, value] : numbers) {
        std::size_t at = position(number_capability_names(), name);
        // The map yields names alphabetically, so colors makes room for 14 numbers before cols is
        // set at position 0; the maximum keeps the vector from shrinking. Positions not named stay
        // -1, absent.
        entry.numbers.resize(std::max(entry.numbers.size(), at + 1), -1);
        entry.numbers[at] = value;
    }
    for (const auto& [name, value] : strings) {
        std::size_t at = position(string_capability_names(), name);
        entry.strings.resize(std::max(entry.strings.size(), at + 1));
        entry.strings[at] = value;
    }
    return entry;
}

std::string extended_section() {
    // Header: 1 flag, 1 number, 1 string, 4 table items (1 value + 3 names), table size.
    std::string values = std::string("\x1b]52;%p1%s\x07") + '\0';
    std::string names = std::string("AX") + '\0' + "U8" + '\0' + "Ms" + '\0';
    std::string out;
    for (std::int32_t v : {1, 1, 1, 4, static_cast<std::int32_t>(values.size() + names.size())}) {
        put(out, v, 2);
    }
    out.push_back('\x01'); // AX
    out.push_back('\0');   // pad to even
    put(out, 1, 2);        // U8
    put(out, 0, 2);        // Ms value offset
    // Name offsets count from the start of the names, not of the table: AX is at 0, U8 at 3 and Ms
    // at 6.
    for (std::int32_t name_offset : {0, 3, 6}) {
        put(out, name_offset, 2);
    }
    return out + values + names;
}

} // namespace runner::term::testing
