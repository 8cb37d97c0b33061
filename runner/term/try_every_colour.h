#pragma once

#include "runner/term/expand.h"
#include "runner/term/terminfo_terminal.h"

#include <cstdint>

namespace runner::term {

// Sets each of the 16 colours, then resets, as the reports do, for tests that feed the terminal
// any entry at all. A few real entries carry strings that the language rejects (sgr0 with "%!" for
// "%%!", or a lone "%" at the end): those answer an expansion error, which is let through here;
// anything else escapes.
inline void try_every_colour(TerminfoTerminal& terminal) {
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        try {
            terminal.set_foreground(colour);
        } catch (const ExpandError&) {
        }
    }
    try {
        terminal.reset();
    } catch (const ExpandError&) {
    }
}

} // namespace runner::term
