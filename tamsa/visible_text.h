#pragma once

#include <string>
#include <string_view>

namespace tamsa {

// `text` as it may reach a terminal: every control character but line feed and tab (C0, DEL, and
// the C1 controls U+0080 to U+009F in UTF-8) shown as a visible escape, `\x1b` for ESC, so that no
// body can move the cursor, erase what was printed before it, set the window title or draw a
// header of its own. Everything else passes as it is.
std::string visible_controls(std::string_view text);

} // namespace tamsa
