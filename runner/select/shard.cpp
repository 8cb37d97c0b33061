/*
 * Splits a list of tests between shards by position modulo the shard count, moving the chosen
 * entries into a new list.
 */
#include "runner/select/shard.h"

namespace runner {

bool in_shard(const Shard& shard, std::size_t position) {
    // The total must not be zero, since it is the divisor.
    return position % shard.total == shard.index;
}

std::vector<TestEntry> shard_tests(const std::optional<Shard>& shard,
                                   std::vector<TestEntry> entries) {
    if (!shard)
        return entries;
    std::vector<TestEntry> kept;
    for (std::size_t position = 0; position < entries.size(); ++position) {
        if (in_shard(*shard, position))
            kept.push_back(std::move(entries[position]));
    }
    return kept;
}

} // namespace runner
