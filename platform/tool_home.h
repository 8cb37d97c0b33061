#pragma once

#include "platform/file.h"

#include <string>
#include <utility>
#include <vector>

// The environment that points a child at a home directory of the caller's choosing, so that the
// race, the tool's tests and the benchmarks start the tool against a temporary home and never
// against the user's own.
namespace platform {

// HOME and USERPROFILE (where Windows programs look) set to `home`, then VORN_HOME, the tool's
// data home, set to `data_home`; in that order, as ProcessLaunch::env takes them.
inline std::vector<std::pair<std::string, std::string>>
tool_home_env(const std::string& home, const std::string& data_home) {
    return {{"HOME", home}, {"USERPROFILE", home}, {"VORN_HOME", data_home}};
}

// The same with the data home at `.vorn` in `home`, joined with the system's separator.
inline std::vector<std::pair<std::string, std::string>> tool_home_env(const std::string& home) {
    return tool_home_env(home, path_text(u8path(home) / ".vorn"));
}

} // namespace platform
