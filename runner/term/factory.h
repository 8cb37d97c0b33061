#pragma once

#include "runner/term/search.h"
#include "runner/term/terminal.h"
#include "runner/term/terminal_io.h"

#include <memory>

// Making the terminal object, with the process's environment and console replaceable for tests.
namespace runner::term {

// A terminfo terminal for the entry that `env` names, else a console terminal. Never fails and
// reports nothing.
std::unique_ptr<Terminal> make_terminal(const TermEnvironment& env, TerminalIo io);

// The process's environment variables and home directory.
TermEnvironment process_environment();

} // namespace runner::term
