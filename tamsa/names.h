#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tamsa {

// Agent and sender names become file and directory names. Accepted: 1 to limits::max_name_length
// ASCII letters, digits, '_', '-' and '.', except "." and "..", names starting with '-' (they would
// read as options), names ending in '.' (Windows drops the dot) and the device names Windows
// reserves in every directory (CON, NUL, COM0 to COM9, LPT0 to LPT9, COM and LPT with a
// superscript 1, 2 or 3, ... with or without an extension, in any case), so that a data home can
// move between systems. Returns why `name` is refused, or nothing when it is
// accepted.
std::optional<std::string> name_problem(std::string_view name);

} // namespace tamsa
