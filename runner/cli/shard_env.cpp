#include "runner/cli/shard_env.h"

#include "runner/core/env_names.h"
#include "runner/core/number.h"

#include <cstdint>
#include <limits>

namespace runner::cli {
namespace {

struct ShardVariables {
    const char* total;
    const char* index;
};

std::string shard_value_text(const char* name, const std::string& value) {
    return std::string(name) + " is `" + value + "`";
}

std::optional<std::size_t> shard_number(const std::string& value) {
    const auto parsed = parse_decimal(value, std::numeric_limits<std::size_t>::max());
    if (!std::holds_alternative<std::uint64_t>(parsed))
        return std::nullopt;
    return static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
}

} // namespace

std::variant<std::optional<Shard>, std::string> shard_from_env(const EnvLookup& env) {
    ShardVariables names{env::total_shards, env::shard_index};
    std::optional<std::string> total = env(names.total);
    std::optional<std::string> index = env(names.index);
    if (!total && !index) {
        names = {env::gtest_total_shards, env::gtest_shard_index};
        total = env(names.total);
        index = env(names.index);
        if (!total && !index)
            return std::optional<Shard>();
    }
    if (!total || !index) {
        const char* set = total ? names.total : names.index;
        const char* unset = total ? names.index : names.total;
        return shard_value_text(set, total ? *total : *index) + " but " + unset +
               " is not set; set both or neither.";
    }
    const std::optional<std::size_t> count = shard_number(*total);
    if (!count || *count == 0)
        return shard_value_text(names.total, *total) + ", should be a positive integer.";
    const std::optional<std::size_t> position = shard_number(*index);
    if (!position)
        return shard_value_text(names.index, *index) + ", should be a non-negative integer.";
    if (*position >= *count) {
        return shard_value_text(names.index, *index) + ", should be less than " + names.total +
               " (`" + *total + "`).";
    }
    return std::optional<Shard>(Shard{*position, *count});
}

} // namespace runner::cli
