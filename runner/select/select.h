#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

// Whether `pattern` picks a test named `name`: equal names with `exact`, else a substring.
bool matches_name(std::string_view name, std::string_view pattern, bool exact);

// A test that selection kept: the caller's entry, read where it stands, and its `ignore` flag as
// the ignored mode leaves it.
struct SelectedTest {
    const TestEntry* entry;
    bool ignore;
};

// The entries the options keep, in their relative order: filters, then skips, then the
// should-panic exclusion, then the ignored mode (which may clear `ignore`). Never fails.
std::vector<SelectedTest> select_tests(const RunOptions& options,
                                       std::span<const TestEntry* const> entries);

// The seed given by the options; else, with shuffling on, the wall clock in nanoseconds since
// the Unix epoch (low 64 bits); else none. A clock before the epoch aborts (panics).
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options);

// A selected test with the id it got when numbered after selection. The entry stays in the
// caller's table, which outlives the run: numbering copies no entry, which for a large table
// spares a second list as large as the first.
struct NumberedTest {
    TestId id;
    SelectedTest test;
};

// What the run starts for a numbered test: a copy of its entry with the `ignore` flag that
// selection left, the kind it runs as (a benchmark as a test unless `as_benchmark`) and its name
// aligned with that kind's padding.
TestEntry entry_to_run(const SelectedTest& test, bool as_benchmark);

// Reorders the tests by a pseudo-random permutation that depends only on the seed and on the
// tests' names in their current order. Ids travel with their entries.
void shuffle_tests(std::uint64_t seed, std::vector<NumberedTest>& tests);

} // namespace runner
