#include "tamsa/names.h"

#include "tamsa/limits.h"

#include <algorithm>
#include <array>

namespace tamsa {
namespace {

// Explicit ranges keep the answer independent of the locale and refuse the bytes of non-ASCII
// UTF-8 characters.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

char to_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool is_reserved_device_name(std::string_view name) {
    // COM0 and LPT0 too, and the superscript digits, which Windows reads as 1, 2 and 3 there
    // (UTF-8 of U+00B9, U+00B2, U+00B3).
    static constexpr std::array<std::string_view, 30> devices = {
        "CON",         "PRN",         "AUX",         "NUL",         "COM0",        "COM1",
        "COM2",        "COM3",        "COM4",        "COM5",        "COM6",        "COM7",
        "COM8",        "COM9",        "LPT0",        "LPT1",        "LPT2",        "LPT3",
        "LPT4",        "LPT5",        "LPT6",        "LPT7",        "LPT8",        "LPT9",
        "COM\xC2\xB9", "COM\xC2\xB2", "COM\xC2\xB3", "LPT\xC2\xB9", "LPT\xC2\xB2", "LPT\xC2\xB3"};
    // Windows ignores everything from the first dot: "nul.txt" is the null device too.
    std::string_view stem = name.substr(0, name.find('.'));
    std::string upper(stem);
    std::transform(upper.begin(), upper.end(), upper.begin(), to_upper);
    return std::find(devices.begin(), devices.end(), upper) != devices.end();
}

} // namespace

std::optional<std::string> name_problem(std::string_view name) {
    if (name.empty()) {
        return "must not be empty";
    }
    if (name.size() > limits::max_name_length) {
        return "is longer than " + std::to_string(limits::max_name_length) + " bytes";
    }
    // Before the characters, so that a device name with a superscript digit is told as one.
    if (is_reserved_device_name(name)) {
        return "is a device name reserved on Windows";
    }
    if (!std::all_of(name.begin(), name.end(), is_name_char)) {
        return "may hold only ASCII letters, digits, '_', '-' and '.'";
    }
    if (name == "." || name == "..") {
        return "must not be \".\" or \"..\"";
    }
    if (name.front() == '-') {
        return "must not start with '-'";
    }
    if (name.back() == '.') {
        return "must not end with '.'";
    }
    return std::nullopt;
}

} // namespace tamsa
