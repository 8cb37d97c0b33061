#include "platform/process.h"

namespace platform {

std::string ReadPipe::read_all() {
    std::string text;
    char buffer[64 * 1024];
    while (const std::size_t got = read(buffer, sizeof buffer)) {
        text.append(buffer, got);
    }
    return text;
}

} // namespace platform
