#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tamsa {

// `text` as a JSON string, for error lines: quotes around it, control characters escaped so that
// the line stays one line, invalid UTF-8 replaced by U+FFFD.
std::string json_quoted(std::string_view text);

// json_quoted of at most the first `max_chars` characters of `text`, followed by "…" when it was
// cut, so that an error line echoing what someone typed stays short however long the input was.
std::string quoted_excerpt(std::string_view text, std::size_t max_chars = 64);

} // namespace tamsa
