#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <variant>

namespace runner::cli {

enum class NumberError { Empty, InvalidDigit, TooLarge };

// The standard text of a number error, as shown inside the option errors.
std::string_view number_error_text(NumberError error);

// An optional leading "+", then one or more decimal digits, nothing else, at most `max`.
// Read left to right: the first character that is not a digit, or the first digit that overflows,
// decides the error.
std::variant<std::uint64_t, NumberError>
parse_decimal(std::string_view text, std::uint64_t max = std::numeric_limits<std::uint64_t>::max());

} // namespace runner::cli
