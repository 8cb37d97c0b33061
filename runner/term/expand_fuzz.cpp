// The expander on arbitrary strings and parameters: it must end, stay within its output and stack
// bounds, and fail only with ExpandError.
//
// Input: one byte whose low four bits give the parameter count (up to 9) and whose high bit makes
// the parameters strings; then four bytes per parameter; the rest is the format.
#include "runner/term/expand.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace runner::term;
    if (size == 0) {
        return 0;
    }
    std::size_t count = data[0] & 0x0F;
    bool strings = (data[0] & 0x80) != 0;
    if (count > 9 || size < 1 + 4 * count) {
        return 0;
    }
    std::vector<Param> params;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = data + 1 + 4 * i;
        if (strings) {
            params.emplace_back(std::string(reinterpret_cast<const char*>(p), 4));
        } else {
            auto value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                         static_cast<std::uint32_t>(p[2]) << 16 |
                         static_cast<std::uint32_t>(p[3]) << 24;
            params.emplace_back(static_cast<std::int32_t>(value));
        }
    }
    std::string_view format(reinterpret_cast<const char*>(data + 1 + 4 * count),
                            size - 1 - 4 * count);
    StaticVariables statics{};
    // Twice, so that the static variables set by the first run feed the second.
    for (int round = 0; round < 2; ++round) {
        try {
            std::string out = expand(format, params, statics);
            if (out.size() > max_expansion_size) {
                std::abort();
            }
        } catch (const ExpandError&) {
        }
    }
    return 0;
}
