#pragma once

#include "runner/cli/option_table.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner::cli {

// What tokenising found: each option's values in the order given (one per occurrence, empty for
// a flag) and the free arguments.
class Matches {
public:
    explicit Matches(std::span<const OptionInfo> table);

    // Options are named as errors name them: the long name, else the letter.
    bool has(std::string_view name) const { return !values(name).empty(); }
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::string>& values(std::string_view name) const;
    const std::vector<std::string>& free() const { return m_free; }

private:
    friend std::variant<Matches, std::string> tokenize(std::span<const std::string>,
                                                       std::span<const OptionInfo>);
    std::size_t index_of(std::string_view name) const;

    std::span<const OptionInfo> m_table;
    std::vector<std::vector<std::string>> m_values; // parallel to m_table
    std::vector<std::string> m_free;
};

// Reads the arguments after the program path. Returns the matches, or the error text of the first
// unknown option, missing value or unexpected value, else of the first option in table order given
// more often than it may be.
std::variant<Matches, std::string> tokenize(std::span<const std::string> args,
                                            std::span<const OptionInfo> table);

} // namespace runner::cli
