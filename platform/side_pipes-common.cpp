#include "platform/side_pipes.h"

#include <utility>

namespace platform {

// What both platforms share; close() is each platform's own.
SidePipeEnd::SidePipeEnd(SidePipeEnd&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)) {}

SidePipeEnd& SidePipeEnd::operator=(SidePipeEnd&& other) noexcept {
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, -1);
    }
    return *this;
}

SidePipeEnd::~SidePipeEnd() {
    close();
}

} // namespace platform
