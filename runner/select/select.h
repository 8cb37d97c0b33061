#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {

// Whether `pattern` picks a test named `name`: equal names with `exact`, else a substring.
bool matches_name(std::string_view name, std::string_view pattern, bool exact);

// The entries the options keep, in their relative order: filters, then skips, then the
// should-panic exclusion, then the ignored mode (which may clear `ignore`). Never fails.
std::vector<TestEntry> select_tests(const RunOptions& options, std::vector<TestEntry> entries);

// Benchmarks turned into tests that run their body once; other entries unchanged.
std::vector<TestEntry> benchmarks_as_tests(std::vector<TestEntry> entries);

// The seed given by the options; else, with shuffling on, the wall clock in nanoseconds since
// the Unix epoch (low 64 bits); else none. A clock before the epoch aborts (panics).
std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options);

// A test with the id it got when numbered after selection, and its entry. The entry stays in the
// selected list, which outlives the run, until starting the test takes it over: numbering copies
// no entry, which for a large table spares a second list as large as the first.
using NumberedTest = std::pair<TestId, TestEntry*>;

// Reorders the tests by a pseudo-random permutation that depends only on the seed and on the
// tests' names in their current order. Ids travel with their entries.
void shuffle_tests(std::uint64_t seed, std::vector<NumberedTest>& tests);

} // namespace runner
