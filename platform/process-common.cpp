/*
 * Collects a child's output to its end and refuses environment entries that the NAME=value form
 * could not carry unchanged.
 */
#include "platform/process.h"

#include "platform/process-common.h"

#include <string_view>
#include <system_error>

namespace platform {

std::string ReadPipe::read_all() {
    std::string text;
    char buffer[64 * 1024];
    // A read of zero bytes means the end of the stream and ends the loop.
    while (const std::size_t got = read(buffer, sizeof buffer)) {
        text.append(buffer, got);
    }
    return text;
}

namespace detail {

void check_environment_entry(const std::string& name, const std::string& value) {
    const auto invalid = std::make_error_code(std::errc::invalid_argument);
    // The length 2 keeps the NUL in the searched set; a plain C string would end before it.
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
        throw std::system_error(invalid, "invalid environment variable name");
    }
    if (value.find('\0') != std::string::npos) {
        throw std::system_error(invalid,
                                "the value of environment variable " + name + " holds a NUL byte");
    }
}

} // namespace detail

} // namespace platform
