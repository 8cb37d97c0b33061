#pragma once

#include "runner/cli/env_lookup.h"
#include "runner/cli/options.h"

#include <optional>
#include <string>
#include <variant>

namespace runner::cli {

// The shard this run takes, from TEST_TOTAL_SHARDS and TEST_SHARD_INDEX, or else from
// GTEST_TOTAL_SHARDS and GTEST_SHARD_INDEX: nothing when neither pair is set, the error text when
// the pair in force is half set, not numbers, a total of 0 or an index past the last shard.
std::variant<std::optional<Shard>, std::string> shard_from_env(const EnvLookup& env);

} // namespace runner::cli
