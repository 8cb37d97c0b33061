#include "runner/report/number_text.h"

#include <array>
#include <charconv>
#include <stdexcept>
#include <system_error>

namespace runner {

std::string number_text(double value) {
    // Fixed notation without a precision asks for the shortest round trip; the widest result,
    // the smallest subnormal, needs 2 + 323 + 1 characters.
    std::array<char, 512> buffer;
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed);
    if (error != std::errc{})
        throw std::logic_error("number_text: buffer too small");
    return std::string(buffer.data(), end);
}

double duration_seconds(std::chrono::nanoseconds time) {
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(time);
    const auto nanos = time - whole;
    return static_cast<double>(whole.count()) + static_cast<double>(nanos.count()) / 1e9;
}

} // namespace runner
