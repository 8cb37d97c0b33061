/*
 * Both functions fetch the standard output handle anew on each call, so a handle replaced in
 * between is respected; failure becomes nullopt or false, without throwing.
 */
#include "platform/console.h"

#include "platform/common-win32.h"

namespace platform {

std::optional<std::uint16_t> stdout_console_attributes() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return std::nullopt;
    return info.wAttributes;
}

bool set_stdout_console_attributes(std::uint16_t attributes) {
    return SetConsoleTextAttribute(GetStdHandle(STD_OUTPUT_HANDLE), attributes) != 0;
}

} // namespace platform
