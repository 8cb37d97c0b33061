/*
 * Splits the selected tests of this shard into tests and benchmarks, and digests a test table so
 * that two processes can compare theirs.
 */
#include "runner/select/run_list.h"

#include "runner/select/shard.h"
#include "runner/select/siphash.h"

#include <algorithm>

namespace runner {

RunList make_run_list(const RunOptions& options, std::span<const TestEntry* const> entries) {
    RunList list;
    list.selected = shard_tests(options.shard, select_tests(options, entries));
    const auto runs_as_benchmark = [&options](const SelectedTest& test) {
        return options.run_benchmarks && is_benchmark_kind(test.entry->fn);
    };
    const auto benchmark_count = static_cast<std::size_t>(
        std::count_if(list.selected.begin(), list.selected.end(), runs_as_benchmark));
    list.tests.reserve(list.selected.size() - benchmark_count);
    list.benchmarks.reserve(benchmark_count);
    // Ids are positions in `selected` and run across both lists: test, benchmark, test gives tests
    // 0 and 2 and benchmark 1.
    for (std::size_t id = 0; id < list.selected.size(); ++id) {
        (runs_as_benchmark(list.selected[id]) ? list.benchmarks : list.tests)
            .push_back({id, list.selected[id]});
    }
    return list;
}

TableFingerprint table_fingerprint(std::span<const TestEntry* const> entries) {
    select::SipHasher13 hasher(0, 0);
    for (const TestEntry* entry : entries) {
        const std::string_view text = entry->desc.name.text();
        // The length goes first to mark where names end; the bytes alone would not tell "ab", "c"
        // from "a", "bc".
        hasher.write_u64(text.size());
        hasher.write(std::as_bytes(std::span(text.data(), text.size())));
        hasher.write_u64(entry->fn.index());
    }
    return {entries.size(), hasher.finish()};
}

} // namespace runner
