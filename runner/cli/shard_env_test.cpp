/*
 * Checks shard_from_env with a table of small environments. Each row's map is served through a
 * lookup callback, and the result is flattened to one string, so that a shard, no shard and an
 * error are compared in the same way. The error texts are compared in full, including the variable
 * names and the values as they were written.
 */
#include "runner/cli/shard_env.h"

#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace runner::cli {
namespace {

using ShardEnv = std::map<std::string, std::string, std::less<>>;

struct ShardEnvCase {
    ShardEnv env;
    std::string expected; // "index/total", "none", or the error text
};

// Lets a row state its result as plain text. An error is returned as it is, and "none" can't be
// mistaken for a shard, which contains a slash.
std::string shard_outcome(const ShardEnv& values) {
    const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
    const auto outcome = shard_from_env(env);
    // Testing for the error first leaves the optional as the sole alternative, so the std::get
    // below can't throw.
    if (const auto* error = std::get_if<std::string>(&outcome))
        return *error;
    const std::optional<Shard>& shard = std::get<std::optional<Shard>>(outcome);
    if (!shard)
        return "none";
    // Prints the parsed numbers, not the variables' text, so "007" and "06" come out as 6/7.
    return std::to_string(shard->index) + "/" + std::to_string(shard->total);
}

TEST(ShardFromEnv, Table) {
    // The environments use these constants but the expected messages spell the names out, so
    // renaming a variable makes the error rows fail.
    const std::string total = env::total_shards;
    const std::string index = env::shard_index;
    const std::string gtotal = env::gtest_total_shards;
    const std::string gindex = env::gtest_shard_index;
    // 18446744073709551615 is the largest unsigned 64-bit number: it is accepted as a total, with
    // an index one below it, while one more is refused.
    const std::vector<ShardEnvCase> cases = {
        // Unset: no shard; the status file alone changes nothing.
        {{}, "none"},
        {{{env::shard_status_file, "status"}}, "none"},
        // Either pair.
        {{{total, "3"}, {index, "0"}}, "0/3"},
        {{{total, "3"}, {index, "2"}}, "2/3"},
        {{{total, "1"}, {index, "0"}}, "0/1"},
        {{{total, "+4"}, {index, "+3"}}, "3/4"},
        {{{total, "007"}, {index, "06"}}, "6/7"},
        {{{total, "18446744073709551615"}, {index, "18446744073709551614"}},
         "18446744073709551614/18446744073709551615"},
        {{{gtotal, "5"}, {gindex, "4"}}, "4/5"},
        // The TEST_ pair wins, even when the GTEST_ pair is wrong...
        {{{total, "2"}, {index, "1"}, {gtotal, "x"}, {gindex, "9"}}, "1/2"},
        // ...and half of it is an error, however complete the GTEST_ pair is.
        {{{total, "2"}, {gtotal, "2"}, {gindex, "1"}},
         "TEST_TOTAL_SHARDS is `2` but TEST_SHARD_INDEX is not set; set both or neither."},
        {{{index, "1"}, {gtotal, "2"}, {gindex, "1"}},
         "TEST_SHARD_INDEX is `1` but TEST_TOTAL_SHARDS is not set; set both or neither."},
        {{{gtotal, "2"}},
         "GTEST_TOTAL_SHARDS is `2` but GTEST_SHARD_INDEX is not set; set both or neither."},
        {{{gindex, ""}},
         "GTEST_SHARD_INDEX is `` but GTEST_TOTAL_SHARDS is not set; set both or neither."},
        // Bad numbers: the total is checked first.
        {{{total, "0"}, {index, "0"}}, "TEST_TOTAL_SHARDS is `0`, should be a positive integer."},
        {{{total, "-3"}, {index, "0"}}, "TEST_TOTAL_SHARDS is `-3`, should be a positive integer."},
        {{{total, "three"}, {index, "x"}},
         "TEST_TOTAL_SHARDS is `three`, should be a positive integer."},
        {{{total, ""}, {index, "0"}}, "TEST_TOTAL_SHARDS is ``, should be a positive integer."},
        {{{total, " 3"}, {index, "0"}}, "TEST_TOTAL_SHARDS is ` 3`, should be a positive integer."},
        {{{total, "18446744073709551616"}, {index, "0"}},
         "TEST_TOTAL_SHARDS is `18446744073709551616`, should be a positive integer."},
        {{{total, "3"}, {index, "-1"}},
         "TEST_SHARD_INDEX is `-1`, should be a non-negative integer."},
        {{{total, "3"}, {index, "1.0"}},
         "TEST_SHARD_INDEX is `1.0`, should be a non-negative integer."},
        {{{total, "3"}, {index, "+"}},
         "TEST_SHARD_INDEX is `+`, should be a non-negative integer."},
        {{{total, "3"}, {index, "3"}},
         "TEST_SHARD_INDEX is `3`, should be less than TEST_TOTAL_SHARDS (`3`)."},
        {{{gtotal, "+2"}, {gindex, "17"}},
         "GTEST_SHARD_INDEX is `17`, should be less than GTEST_TOTAL_SHARDS (`+2`)."},
    };
    for (const ShardEnvCase& c : cases) {
        std::string shown;
        // Lists the whole environment for the failure message; the backquotes keep empty values
        // and leading spaces visible.
        for (const auto& [name, value] : c.env)
            shown += name + "=`" + value + "` ";
        EXPECT_EQ(shard_outcome(c.env), c.expected) << shown;
    }
}

} // namespace
} // namespace runner::cli
