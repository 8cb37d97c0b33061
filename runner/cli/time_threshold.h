#pragma once

#include "runner/cli/env_lookup.h"
#include "runner/cli/options.h"

#include <string>
#include <string_view>
#include <variant>

namespace runner::cli {

// The defaults of the three categories that the environment can change.
inline constexpr TimeThreshold default_unit_threshold{std::chrono::milliseconds(50),
                                                      std::chrono::milliseconds(100)};
inline constexpr TimeThreshold default_integration_threshold{std::chrono::milliseconds(500),
                                                             std::chrono::milliseconds(1000)};
inline constexpr TimeThreshold default_doc_threshold{std::chrono::milliseconds(500),
                                                     std::chrono::milliseconds(1000)};

// Reads "WARN_MS,CRITICAL_MS" given in `variable`; returns the threshold or the abort message.
std::variant<TimeThreshold, std::string> parse_time_threshold(std::string_view variable,
                                                              std::string_view value);

// The threshold from `variable`, or `fallback` when it is unset. A malformed value aborts (panics).
TimeThreshold threshold_from_env(std::string_view variable, TimeThreshold fallback,
                                 const EnvLookup& env);

} // namespace runner::cli
