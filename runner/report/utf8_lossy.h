#pragma once

#include <string>
#include <string_view>

namespace runner {

// The bytes as UTF-8 text, each maximal invalid subpart replaced by one U+FFFD: a lead byte with
// the continuation bytes that can still follow it counts as one subpart, so a truncated sequence
// gives one replacement and a stray byte gives one of its own. Valid text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

} // namespace runner
