#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace runner::cli {

// Reads an environment variable: nothing when it is unset or not valid text. The parser takes
// one so that tests and the fuzz target need not touch the process environment.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Receives text bound for standard output (the help text, the deprecation warning).
using OutputSink = std::function<void(std::string_view bytes)>;

} // namespace runner::cli
