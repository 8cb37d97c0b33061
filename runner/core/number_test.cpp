/*
 * Feeds parse_decimal a table of texts, each with an upper limit and either the number or the
 * error it must give, then pins the exact wording of each error text.
 */
#include "runner/core/number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace runner::cli {
namespace {

struct NumberCase {
    // `max` stands for the target type's largest value. Variant equality compares the active
    // alternative first, so an expected number never matches an error.
    std::string text;
    std::uint64_t max;
    std::variant<std::uint64_t, NumberError> expected;
};

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

TEST(ParseDecimal, FollowsTheGrammar) {
    // The limit is inclusive: u64_max itself parses and one more is TooLarge, as with 255 and 256
    // further down. A sign with no digits is InvalidDigit, not Empty. Expected numbers are written
    // as std::uint64_t because the variant's constructor refuses the narrowing from int.
    const NumberCase cases[] = {
        {"0", u64_max, std::uint64_t{0}},
        {"42", u64_max, std::uint64_t{42}},
        {"+4", u64_max, std::uint64_t{4}},
        {"007", u64_max, std::uint64_t{7}},
        {"18446744073709551615", u64_max, u64_max},
        {"18446744073709551616", u64_max, NumberError::TooLarge},
        {"99999999999999999999999", u64_max, NumberError::TooLarge},
        {"", u64_max, NumberError::Empty},
        {"+", u64_max, NumberError::InvalidDigit},
        {"-", u64_max, NumberError::InvalidDigit},
        {"-1", u64_max, NumberError::InvalidDigit},
        {"++1", u64_max, NumberError::InvalidDigit},
        {" 1", u64_max, NumberError::InvalidDigit},
        {"1 ", u64_max, NumberError::InvalidDigit},
        {"1_000", u64_max, NumberError::InvalidDigit},
        {"0x10", u64_max, NumberError::InvalidDigit},
        {"abc", u64_max, NumberError::InvalidDigit},
        {"\xd9\xa3", u64_max, NumberError::InvalidDigit}, // ARABIC-INDIC DIGIT THREE
        // Left to right: whichever comes first, the overflow or the bad character.
        {"99999999999999999999x", u64_max, NumberError::TooLarge},
        {"x99999999999999999999", u64_max, NumberError::InvalidDigit},
        // A smaller target type.
        {"255", 255, std::uint64_t{255}},
        {"256", 255, NumberError::TooLarge},
    };
    for (const NumberCase& c : cases) {
        // All rows share one EXPECT_EQ, so the trace tells which text failed.
        SCOPED_TRACE("text: '" + c.text + "'");
        EXPECT_EQ(parse_decimal(c.text, c.max), c.expected);
    }
}

TEST(ParseDecimal, ErrorTexts) {
    EXPECT_EQ(number_error_text(NumberError::Empty), "cannot parse integer from empty string");
    EXPECT_EQ(number_error_text(NumberError::InvalidDigit), "invalid digit found in string");
    EXPECT_EQ(number_error_text(NumberError::TooLarge), "number too large to fit in target type");
}

} // namespace
} // namespace runner::cli
