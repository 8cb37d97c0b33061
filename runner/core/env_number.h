#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace runner {

// A machine-word decimal number as the runner's environment variables write it: an optional
// leading "+", then digits only; no blanks, no "-", no overflow. Nothing when the text is not one.
std::optional<std::size_t> parse_env_number(std::string_view text);

} // namespace runner
