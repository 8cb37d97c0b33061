#include "runner/select/shard.h"

namespace runner {

bool in_shard(const Shard& shard, std::size_t position) {
    // The total must not be zero, since it is the divisor.
    return position % shard.total == shard.index;
}

std::vector<SelectedTest> shard_tests(const std::optional<Shard>& shard,
                                      std::vector<SelectedTest> tests) {
    if (!shard)
        return tests;
    std::vector<SelectedTest> kept;
    for (std::size_t position = 0; position < tests.size(); ++position) {
        if (in_shard(*shard, position))
            kept.push_back(tests[position]);
    }
    return kept;
}

} // namespace runner
