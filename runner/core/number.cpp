/*
 * Parses unsigned decimals up to a limit given by the caller and puts the errors into words. Bad
 * input comes back as the variant's other alternative, not as an exception.
 */
#include "runner/core/number.h"

namespace runner::cli {

std::string_view number_error_text(NumberError error) {
    switch (error) {
    case NumberError::Empty:
        return "cannot parse integer from empty string";
    case NumberError::InvalidDigit:
        return "invalid digit found in string";
    case NumberError::TooLarge:
        return "number too large to fit in target type";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "invalid number";
}

std::variant<std::uint64_t, NumberError> parse_decimal(std::string_view text, std::uint64_t max) {
    if (text.empty())
        return NumberError::Empty;
    if (text.front() == '+')
        text.remove_prefix(1);
    // A lone sign counts as a bad digit, not as an empty number.
    if (text.empty())
        return NumberError::InvalidDigit;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return NumberError::InvalidDigit;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since a wrapped product could look small again. With max 255
        // and value 25, digit 5 gives 250 / 10 = 25 and passes, while digit 6 gives 249 / 10 = 24
        // and is too large.
        if (value > (max - digit) / 10)
            return NumberError::TooLarge;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace runner::cli
