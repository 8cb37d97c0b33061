#pragma once

#include "runner/term/output.h"

#include <cstdint>
#include <memory>

// The terminal object for standard output: writes bytes unchanged and can set a foreground colour
// and reset the attributes. Colour numbers: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
// 6 cyan, 7 white; 8 to 15 the bright forms.
namespace runner {

class Terminal : public OutputSink {
public:
    // True when the colour was set, false when the terminal cannot show it. Throws
    // std::system_error on an output or expansion error.
    virtual bool set_foreground(std::uint32_t colour) = 0;
    // True when the attributes were reset, false when the terminal has no way to.
    virtual bool reset() = 0;
    Terminal* terminal() override { return this; }
};

// A terminfo terminal when TERM names an entry that can be loaded (or the built-in mintty entry
// applies), else the console terminal. Never fails.
std::unique_ptr<Terminal> make_stdout_terminal();

} // namespace runner
