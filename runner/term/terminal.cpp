/*
 * Chooses the terminal object for standard output and connects it to the process. The environment
 * and the output functions are passed in as callables, so make_terminal can run against
 * substitutes; make_stdout_terminal supplies the real ones. A loaded terminfo entry decides the
 * choice, and the console terminal is the fallback.
 */
#include "runner/term/terminal.h"

#include "platform/console.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "runner/term/console_terminal.h"
#include "runner/term/factory.h"
#include "runner/term/load.h"
#include "runner/term/terminfo_terminal.h"

#include <cstdio>
#include <iostream>
#include <optional>

namespace runner {
namespace term {

TerminalIo stdout_terminal_io() {
    return TerminalIo{
        .write =
            [](std::string_view bytes) { platform::write_std(platform::StdStream::Out, bytes); },
        .console_attributes = [] { return platform::stdout_console_attributes(); },
        .set_console_attributes =
            [](std::uint16_t attributes) {
                return platform::set_stdout_console_attributes(attributes);
            },
        .flush_streams =
            [] {
                // Failures are ignored: colouring must not fail over text a test printed.
                std::fflush(stdout);
                // Syncing the buffer directly leaves the error state of std::cout untouched, and
                // the stream may have no buffer.
                if (std::cout.rdbuf() != nullptr) {
                    std::cout.rdbuf()->pubsync();
                }
            },
    };
}

TermEnvironment process_environment() {
    return TermEnvironment{
        .get = [](std::string_view name) { return platform::get_env(name); },
        .home = [] { return platform::home_directory(); },
    };
}

std::unique_ptr<Terminal> make_terminal(const TermEnvironment& env, TerminalIo io) {
    std::optional<TermInfo> entry;
    try {
        // If this throws, entry stays empty and control falls through to the console terminal.
        entry = load_terminfo(env);
    } catch (const TerminfoError&) {
    } catch (const std::system_error&) {
        // An unreadable directory or file is no different from a missing entry.
    }
    if (entry) {
        // A terminfo terminal needs just the write function; the console terminal takes the whole
        // set.
        return std::make_unique<TerminfoTerminal>(std::move(*entry), std::move(io.write));
    }
    return std::make_unique<ConsoleTerminal>(std::move(io));
}

} // namespace term

std::unique_ptr<Terminal> make_stdout_terminal() {
    return term::make_terminal(term::process_environment(), term::stdout_terminal_io());
}

} // namespace runner
