#pragma once

#include "runner/term/search.h"
#include "runner/term/terminfo.h"

// Finding and reading the entry that TERM names.
namespace runner::term {

// The entry used under mintty when no terminfo file can be read: 8 colours, sgr0, bold, setaf
// and setab in ANSI form.
TermInfo mintty_entry();

// Reads the entry named by TERM. When TERM is set but its entry is missing or malformed and
// MSYSCON is exactly "mintty.exe", answers mintty_entry(). Otherwise throws TerminfoError.
TermInfo load_terminfo(const TermEnvironment& env);

} // namespace runner::term
