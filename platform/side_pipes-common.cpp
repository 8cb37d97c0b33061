/*
 * Turns a comma-separated list of handle numbers into owned pipe ends, and moves and releases
 * those ends. Each number is parsed, then passed to the platform's adopt_side_pipe(), and a
 * SidePipeEnd owns the handle that comes back. A handle of -1 marks an end that owns nothing.
 */
#include "platform/side_pipes.h"

#include "platform/side_pipes-common.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

// What both platforms share; close(), reading and writing are each platform's own.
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

std::vector<SidePipeEnd> open_side_pipes(const std::string_view value) {
    const auto invalid = [&] {
        return std::system_error(std::make_error_code(std::errc::invalid_argument),
                                 "no side pipes at \"" + std::string(value) + "\"");
    };
    std::vector<SidePipeEnd> ends;
    for (std::string_view rest = value; !rest.empty();) {
        const std::string_view item = rest.substr(0, rest.find(','));
        // Drops the item and its comma, so "5,9" leaves "9"; the min is for the last item, which
        // has no comma after it.
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        std::intptr_t handle = -1;
        const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), handle);
        if (error != std::errc() || end != item.data() + item.size() || handle < 0)
            throw invalid();
        // The process's own children must not hold the parent's pipes open.
        const std::optional<std::intptr_t> adopted = detail::adopt_side_pipe(handle);
        // Throwing here destroys `ends`, which closes what was adopted for earlier items.
        if (!adopted)
            throw invalid();
        ends.emplace_back(*adopted);
    }
    return ends;
}

} // namespace platform
