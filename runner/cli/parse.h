#pragma once

#include "runner/cli/env_lookup.h"
#include "runner/cli/options.h"

#include <string>
#include <vector>

namespace runner::cli {

// parse_command_line with its environment and standard output handed in.
ParseOutcome parse_command_line(const std::vector<std::string>& args, const EnvLookup& env,
                                const OutputSink& out);

} // namespace runner::cli
