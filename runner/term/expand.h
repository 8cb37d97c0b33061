#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

// The parameterized-string language of terminfo(5): parameters, a stack, arithmetic, conditionals,
// variables and printf-like output formats.
namespace runner::term {

using Param = std::variant<std::int32_t, std::string>;

// %PA..%PZ and %gA..%gZ: kept by the terminal from one expansion to the next. The lower-case
// variables start at 0 in every expansion.
using StaticVariables = std::array<Param, 26>;

// Hostile entries cannot make an expansion large: the language has no loops, so its work is bound
// by the string's length, and these bound the memory.
inline constexpr std::size_t max_expansion_size = 64 * 1024;
inline constexpr std::size_t max_stack_depth = 256;

// An expansion error: of the kind invalid data (runner::IoErrorKind::InvalidData), and what() is
// the error text alone, e.g. "stack is empty".
class ExpandError : public std::system_error {
public:
    explicit ExpandError(std::string text);
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

// Expands `format` with up to nine parameters (missing ones are 0). Throws ExpandError.
std::string expand(std::string_view format, std::span<const Param> params,
                   StaticVariables& statics);

// `text` without its padding marks: "$<" a delay in milliseconds (digits with at most one decimal
// point, then "*" and "/" in any order, each at most once) ">". They ask a slow terminal for a
// pause and are never meant to be written; anything else that starts with "$<" stays.
std::string remove_padding(std::string_view text);

} // namespace runner::term
