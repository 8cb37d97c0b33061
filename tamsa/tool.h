#pragma once

#include "tamsa/delivery.h"
#include "tamsa/read_tracker.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One run of the tool from its command line to its exit status. The executable hands it the
// process's own streams and environment; the tests hand it strings.
namespace tamsa {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failure = 1;
inline constexpr int exit_usage = 2;

// What a run reads and writes besides the files of its data home.
struct ToolIo {
    // Readies the standard streams and gives the arguments after the program name; throws when
    // that fails (an argument that is not text).
    std::function<std::vector<std::string>()> start;
    // Standard input up to its end or `limit` + 1 bytes, whichever comes first.
    std::function<std::string(std::size_t limit)> read_input;
    // Standard output and standard error, bytes as given; each throws when it cannot write.
    MessageSink out;
    MessageSink err;
    // What the reader of `out` has taken (read_tracker.h); empty: nothing is known.
    BacklogProbe out_backlog;
    // An environment variable; nothing when it is unset.
    std::function<std::optional<std::string>(std::string_view name)> env;
    // The data home (data_home.h), asked for only by the commands that use one; throws when none
    // is known.
    std::function<std::filesystem::path()> data_home;
};

// The process's own: `argc` and `argv` with the streams in binary mode, standard input, output
// and error, the environment and locate_data_home().
ToolIo process_io(int argc, char** argv);

// Runs the command the arguments name. A command line it refuses: exit_usage, after "tamsa: ",
// the reason and the usage hint on `err`. A command that fails: exit_failure, after one line
// "tamsa: " and the reason. hook-check always gives exit_ok, a problem being such a line too.
// Otherwise exit_ok. Never throws: when `err` fails there is nowhere left to report to.
int run_tool(const ToolIo& io);

} // namespace tamsa
