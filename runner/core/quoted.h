#pragma once

#include <string>
#include <string_view>

// Texts as failure messages show them: in quotes, with every character that would be invisible or
// would move the cursor written as an escape.
namespace runner {

// A text in double quotes with \", \\, \t, \r, \n, \0 escaped, other non-printable characters
// written as \u{hex} and bytes that are not UTF-8 as \xhh.
std::string quoted(std::string_view text);

// The same for text in UTF-16 (a lone surrogate as \u{hex}) and in UTF-32 (a value that is no
// character as \u{hex}).
std::string quoted(std::u16string_view text);
std::string quoted(std::u32string_view text);

// One character in single quotes, escaped as quoted() escapes it (\' for the quote).
std::string quoted_character(char32_t code_point);

} // namespace runner
