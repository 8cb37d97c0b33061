/*
 * Constant answers without any system call: nullopt and false.
 */
#include "platform/console.h"

namespace platform {

std::optional<std::uint16_t> stdout_console_attributes() {
    return std::nullopt;
}

bool set_stdout_console_attributes(std::uint16_t) {
    return false;
}

} // namespace platform
