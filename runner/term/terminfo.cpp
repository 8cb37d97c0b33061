/*
 * Turns a compiled terminfo file into a TermInfo. read_terminfo_file loads the bytes up to a size
 * limit and passes them to parse_terminfo, which cuts them into sections with a Cursor and then
 * decodes flags, numbers and strings by position, using the capability name tables. The sections
 * have no markers of their own, so they must be taken in file order with the sizes from the
 * header. Malformed input ends in a TerminfoError, not in a partly filled entry.
 */
#include "runner/term/terminfo.h"

#include "runner/term/capabilities.h"

#include <fstream>

namespace runner::term {
namespace {

// Both magic numbers are octal. 0432 is 0x011A, stored low byte first as 1A 01.
constexpr int legacy_magic = 0432;    // numbers are 16-bit
constexpr int extended_magic = 01036; // numbers are 32-bit
// Marks a number or string that the entry does not have.
constexpr int absent = -1;
// Marks a capability that the entry explicitly removes; the reader treats it like an absent one.
constexpr int cancelled = -2;

// Hands out consecutive slices of the file, never past its end.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : m_bytes(bytes) {}

    std::string_view take(std::size_t size, const char* section) {
        // The position never exceeds the size, so the subtraction cannot wrap; adding size to the
        // position instead could overflow.
        if (size > m_bytes.size() - m_position) {
            throw TerminfoError(std::string("terminfo entry is truncated in its ") + section);
        }
        std::string_view slice = m_bytes.substr(m_position, size);
        m_position += size;
        return slice;
    }

private:
    std::string_view m_bytes;
    std::size_t m_position = 0;
};

// Reads the index-th little-endian number of the given width, 2 or 4 bytes. The caller makes sure
// that the slice is long enough.
std::int32_t read_le(std::string_view bytes, std::size_t index, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index * width + i]);
    }
    if (width == 2) {
        // Extends the sign of a 16-bit value: FF FF becomes -1 and FE FF becomes -2, so the absent
        // and cancelled markers look the same in both widths.
        return static_cast<std::int16_t>(value);
    }
    return static_cast<std::int32_t>(value);
}

// Reads one of the 16-bit header fields. A negative value is refused before the conversion to
// size_t, which would turn it into a huge count.
std::size_t header_count(std::string_view header, std::size_t index, const char* what) {
    std::int32_t value = read_le(header, index, 2);
    if (value < 0) {
        throw TerminfoError(std::string("terminfo header has a negative ") + what);
    }
    return static_cast<std::size_t>(value);
}

// Splits the text before the first NUL at each '|': "vt100|dec vt100" gives two names. Empty text
// gives one empty name, so the result has at least one element.
std::vector<std::string> split_names(std::string_view section) {
    std::size_t end = section.find('\0');
    if (end == std::string_view::npos) {
        throw TerminfoError("terminfo names section is not terminated");
    }
    std::vector<std::string> names;
    std::string_view text = section.substr(0, end);
    while (true) {
        std::size_t bar = text.find('|');
        names.emplace_back(text.substr(0, bar));
        if (bar == std::string_view::npos) {
            break;
        }
        text.remove_prefix(bar + 1);
    }
    return names;
}

} // namespace

// The pointer leads into this TermInfo and is valid while the entry and its map element exist.
// Null means that the capability is absent, which differs from an empty string.
const std::string* TermInfo::string(std::string_view name) const {
    auto it = strings.find(name);
    return it == strings.end() ? nullptr : &it->second;
}

const std::uint32_t* TermInfo::number(std::string_view name) const {
    auto it = numbers.find(name);
    return it == numbers.end() ? nullptr : &it->second;
}

TermInfo parse_terminfo(std::string_view bytes) {
    Cursor cursor(bytes);
    std::string_view header = cursor.take(12, "header");
    std::size_t number_width = 0;
    switch (read_le(header, 0, 2)) {
    case legacy_magic:
        number_width = 2;
        break;
    case extended_magic:
        number_width = 4;
        break;
    default:
        throw TerminfoError("not a compiled terminfo entry (bad magic number)");
    }
    std::size_t names_size = header_count(header, 1, "names size");
    std::size_t flag_count = header_count(header, 2, "flag count");
    std::size_t number_count = header_count(header, 3, "number count");
    std::size_t string_count = header_count(header, 4, "string count");
    std::size_t table_size = header_count(header, 5, "string table size");

    TermInfo entry;
    entry.names = split_names(cursor.take(names_size, "names section"));

    std::string_view flags = cursor.take(flag_count, "flags section");
    // Numbers start on an even offset; the header is 12 bytes, so the pad follows an odd sum.
    bool more = number_count + string_count + table_size > 0;
    // With 5 bytes of names and 2 flags the numbers would start at offset 19, so one byte is
    // skipped. A file that ends after its flags may lack the pad, so it is not demanded there.
    if ((names_size + flag_count) % 2 != 0 && more) {
        cursor.take(1, "padding");
    }
    std::string_view numbers = cursor.take(number_count * number_width, "numbers section");
    std::string_view offsets = cursor.take(string_count * 2, "string offsets");
    std::string_view table = cursor.take(table_size, "string table");
    // Whatever follows (the extended capabilities) is left unread.

    auto flag_names = boolean_capability_names();
    for (std::size_t i = 0; i < flag_count; ++i) {
        // Signed, so that the byte FE compares equal to the cancelled marker, -2.
        auto value = static_cast<signed char>(flags[i]);
        if (value != 0 && value != 1 && value != cancelled) {
            throw TerminfoError("terminfo flag has an invalid value");
        }
        // Values past the known names are still validated above but not stored, here and in the
        // two loops below.
        if (value == 1 && i < flag_names.size()) {
            entry.flags.emplace(flag_names[i], true);
        }
    }

    auto number_names = number_capability_names();
    for (std::size_t i = 0; i < number_count; ++i) {
        std::int32_t value = read_le(numbers, i, number_width);
        if (value < 0 && value != absent && value != cancelled) {
            throw TerminfoError("terminfo number has an invalid value");
        }
        // Zero is a real value and is kept; the two negative markers leave the number out of the
        // map.
        if (value >= 0 && i < number_names.size()) {
            entry.numbers.emplace(number_names[i], static_cast<std::uint32_t>(value));
        }
    }

    auto string_names = string_capability_names();
    for (std::size_t i = 0; i < string_count; ++i) {
        std::int32_t offset = read_le(offsets, i, 2);
        if (offset == absent || offset == cancelled) {
            continue;
        }
        // An offset equal to the table size is refused too, since no byte is left there for even
        // the terminating NUL.
        if (offset < 0 || static_cast<std::size_t>(offset) >= table_size) {
            throw TerminfoError("terminfo string offset is out of range");
        }
        // Strings are found by offset and end at the next NUL, so several capabilities may share
        // the same bytes.
        std::string_view rest = table.substr(static_cast<std::size_t>(offset));
        std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) {
            throw TerminfoError("terminfo string is not terminated");
        }
        if (i < string_names.size()) {
            entry.strings.emplace(string_names[i], rest.substr(0, end));
        }
    }
    return entry;
}

TermInfo read_terminfo_file(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload reports a missing or inaccessible path as false, so the caller gets
    // a TerminfoError and not a filesystem exception.
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw TerminfoError("terminfo entry is not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw TerminfoError("terminfo entry cannot be opened");
    }
    std::string bytes;
    char chunk[4096];
    // Stops once the limit is passed, so a huge file costs at most one chunk more than the limit.
    while (bytes.size() <= max_terminfo_file_size && in) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the fail bit; gcount still tells how many
        // bytes arrived.
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching the end also sets the fail bit, so bad() is what tells a real read error from a
    // normal end.
    if (in.bad()) {
        throw TerminfoError("terminfo entry cannot be read");
    }
    if (bytes.size() > max_terminfo_file_size) {
        throw TerminfoError("terminfo entry is too large");
    }
    return parse_terminfo(bytes);
}

} // namespace runner::term
