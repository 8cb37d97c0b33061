/*
 * Narrows the 64-bit decimal parser to std::size_t and folds its error kinds into an empty result.
 */
#include "runner/core/env_number.h"

#include "runner/core/number.h"

#include <cstdint>
#include <limits>
#include <variant>

namespace runner {

std::optional<std::size_t> parse_env_number(std::string_view text) {
    // The limit keeps the cast below lossless where std::size_t is narrower than 64 bits.
    const auto number = cli::parse_decimal(text, std::numeric_limits<std::size_t>::max());
    if (const auto* value = std::get_if<std::uint64_t>(&number))
        return static_cast<std::size_t>(*value);
    return std::nullopt;
}

} // namespace runner
