#pragma once

#include "platform/file.h"

#include <string>
#include <utility>
#include <vector>

// The environment that points the tool at a home directory of the caller's choosing, so that the
// race, the tool's tests and the benchmarks start it against a temporary home and never against
// the user's own. Header-only: the race starts the tool as a program and links none of it.
namespace tamsa {

// The variable that names the tool's data home (data_home.cpp reads it).
inline constexpr const char* data_home_variable = "VORN_HOME";

// HOME and USERPROFILE (where Windows programs look) set to `home`, then VORN_HOME, the tool's
// data home, set to `data_home`; in that order, as ProcessLaunch::env takes them.
inline std::vector<std::pair<std::string, std::string>> home_env(const std::string& home,
                                                                 const std::string& data_home) {
    return {{"HOME", home}, {"USERPROFILE", home}, {data_home_variable, data_home}};
}

// The same with the data home at `.vorn` in `home`, joined with the system's separator.
inline std::vector<std::pair<std::string, std::string>> home_env(const std::string& home) {
    return home_env(home, platform::path_text(platform::u8path(home) / ".vorn"));
}

} // namespace tamsa
