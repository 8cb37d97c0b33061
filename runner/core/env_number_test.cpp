/*
 * Runs a table of texts through parse_env_number and compares each result with the expected number
 * or with nothing. A mismatch prints the text in quotes, so that blanks and the empty text show.
 */
#include "runner/core/env_number.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace runner {
namespace {

TEST(EnvNumberTest, ReadsOnlyPlainDecimalsThatFitAWord) {
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    const std::string max_text = std::to_string(max);
    // With a 64-bit word the text goes from ending in 615 to ending in 616, one above the limit,
    // with no carry to handle.
    std::string past_max = max_text;
    ++past_max.back(); // every maximum of an unsigned word ends in 5
    const struct {
        std::string text;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"0", 0},
        {"4", 4},
        {"+4", 4},
        {"007", 7},
        {max_text, max},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"0x10", std::nullopt},
        {"++4", std::nullopt},
        {past_max, std::nullopt},
        {max_text + "0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_env_number(c.text), c.expected) << '"' << c.text << '"';
}

} // namespace
} // namespace runner
