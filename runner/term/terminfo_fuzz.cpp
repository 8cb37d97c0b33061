// Compiled entries from arbitrary bytes: the reader must reject or accept them without reading past
// the end, and whatever it accepts must be usable by a terminal.
#include "runner/term/terminfo.h"
#include "runner/term/terminfo_terminal.h"
#include "runner/term/try_every_colour.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace runner::term;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        TerminfoTerminal terminal(parse_terminfo(bytes), [](std::string_view) {});
        try_every_colour(terminal);
    } catch (const TerminfoError&) {
    }
    return 0;
}
