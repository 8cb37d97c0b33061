#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"
#include "runner/select/select.h"

#include <cstdint>
#include <span>
#include <vector>

namespace runner {

// The tests a run takes from the table, numbered: the selected ones (filters, skips, the ignored
// mode) of this run's shard, a test id being a position in `selected`, split into the tests and
// the benchmarks that --bench measures (without it a benchmark runs once, among the tests). The
// same options and table always give the same list, so that a copy of the process that is handed
// the options numbers the tests as the run did.
struct RunList {
    std::vector<SelectedTest> selected;
    std::vector<NumberedTest> tests;      // in the list's order (before any shuffling)
    std::vector<NumberedTest> benchmarks; // measured with --bench
};

RunList make_run_list(const RunOptions& options, std::span<const TestEntry* const> entries);

// A digest of the table's names and kinds in their order, by which a copy of the process checks
// that it built the same table.
struct TableFingerprint {
    std::uint64_t count = 0;
    std::uint64_t names_hash = 0;
    bool operator==(const TableFingerprint&) const = default;
};
TableFingerprint table_fingerprint(std::span<const TestEntry* const> entries);

} // namespace runner
