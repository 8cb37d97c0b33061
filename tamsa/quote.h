#pragma once

#include <string>
#include <string_view>

namespace tamsa {

// `text` as a JSON string, for error lines: quotes around it, control characters escaped so that
// the line stays one line, invalid UTF-8 replaced by U+FFFD.
std::string json_quoted(std::string_view text);

} // namespace tamsa
