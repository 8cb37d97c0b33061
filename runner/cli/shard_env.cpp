/*
 * Chooses one pair of shard variables through the lookup, then checks and converts its two values.
 * The names travel with the values, so messages mention the pair actually used. A half-set first
 * pair is an error and doesn't fall back to the second.
 */
#include "runner/cli/shard_env.h"

#include "runner/core/env_names.h"
#include "runner/core/env_number.h"

namespace runner::cli {
namespace {

struct ShardVariables {
    const char* total;
    const char* index;
};

std::string shard_value_text(const char* name, const std::string& value) {
    return std::string(name) + " is `" + value + "`";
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
    // Exactly one of the two is set here; the message shows its value and names the other.
    if (!total || !index) {
        const char* set = total ? names.total : names.index;
        const char* unset = total ? names.index : names.total;
        return shard_value_text(set, total ? *total : *index) + " but " + unset +
               " is not set; set both or neither.";
    }
    const std::optional<std::size_t> count = parse_env_number(*total);
    if (!count || *count == 0)
        return shard_value_text(names.total, *total) + ", should be a positive integer.";
    const std::optional<std::size_t> position = parse_env_number(*index);
    if (!position)
        return shard_value_text(names.index, *index) + ", should be a non-negative integer.";
    // Indexes start at 0: with a total of 3, 2 passes and 3 is refused. The message quotes the
    // total as written, `+2` and not 2.
    if (*position >= *count) {
        return shard_value_text(names.index, *index) + ", should be less than " + names.total +
               " (`" + *total + "`).";
    }
    return std::optional<Shard>(Shard{*position, *count});
}

} // namespace runner::cli
