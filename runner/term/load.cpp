/*
 * Turns TERM into a parsed entry by chaining the directory list, the file search and the reader,
 * with a built-in entry as the fallback under mintty.
 */
#include "runner/term/load.h"

namespace runner::term {

TermInfo mintty_entry() {
    TermInfo entry;
    entry.names = {"cygwin"};
    entry.strings = {
        {"sgr0", "\x1b[0m"},
        {"bold", "\x1b[1m"},
        {"setaf", "\x1b[3%p1%dm"},
        {"setab", "\x1b[4%p1%dm"},
    };
    entry.numbers = {{"colors", 8}};
    return entry;
}

TermInfo load_terminfo(const TermEnvironment& env) {
    std::optional<std::string> name = env.get("TERM");
    if (!name) {
        // Thrown before the try block, so an unset TERM never gets the mintty entry.
        throw TerminfoError("TERM is not set");
    }
    try {
        auto directories = terminfo_directories(env);
        auto file = find_terminfo_file(*name, directories);
        if (!file) {
            // Caught below, so a missing file gets the same fallback as a malformed one.
            throw TerminfoError("terminfo file not found");
        }
        return read_terminfo_file(*file);
    } catch (const TerminfoError&) {
        if (env.get("MSYSCON") == "mintty.exe") {
            return mintty_entry();
        }
        throw;
    }
}

} // namespace runner::term
