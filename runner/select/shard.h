#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"
#include "runner/select/select.h"

#include <cstddef>
#include <optional>
#include <vector>

namespace runner {

// Whether the entry at `position` (from 0) of the list being split belongs to `shard`.
bool in_shard(const Shard& shard, std::size_t position);

// The entries of this run's shard, in their relative order; every entry without a shard. The run
// splits the selected list before shuffling, so that the shards cover every entry exactly once
// even when each shard draws a seed of its own; each shard then shuffles its own part.
std::vector<SelectedTest> shard_tests(const std::optional<Shard>& shard,
                                      std::vector<SelectedTest> tests);

} // namespace runner
