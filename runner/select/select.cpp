/*
 * Narrows the list of entries in place, one option after another, and turns benchmarks into tests.
 * Filters and skips share one name match, so `exact` governs both.
 */
#include "runner/select/select.h"

#include <algorithm>

namespace runner {
namespace {

// False for an empty pattern list, which is why select_tests applies filters only when some are
// given.
bool matches_any(std::string_view name, const std::vector<std::string>& patterns, bool exact) {
    return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
        return matches_name(name, pattern, exact);
    });
}

template <class Pred> void keep_if(std::vector<TestEntry>& entries, Pred keep) {
    std::erase_if(entries, [&](const TestEntry& entry) { return !keep(entry); });
}

} // namespace

bool matches_name(std::string_view name, std::string_view pattern, bool exact) {
    // Without `exact`, an empty pattern is found at position 0 and so matches every name.
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

std::vector<TestEntry> select_tests(const RunOptions& options, std::vector<TestEntry> entries) {
    if (!options.filters.empty()) {
        keep_if(entries, [&](const TestEntry& e) {
            return matches_any(e.desc.name.text(), options.filters, options.exact);
        });
    }
    if (!options.skip.empty()) {
        keep_if(entries, [&](const TestEntry& e) {
            return !matches_any(e.desc.name.text(), options.skip, options.exact);
        });
    }
    if (options.exclude_should_panic) {
        keep_if(entries, [](const TestEntry& e) {
            return e.desc.should_panic.mode == ShouldPanic::Mode::No;
        });
    }
    switch (options.ignored_mode) {
    case IgnoredMode::IncludeIgnored:
        for (TestEntry& e : entries)
            e.desc.ignore = false;
        break;
    case IgnoredMode::OnlyIgnored:
        // Runs before the flags are cleared, because it selects by them. Once cleared, the kept
        // tests are no longer marked as ignored.
        keep_if(entries, [](const TestEntry& e) { return e.desc.ignore; });
        for (TestEntry& e : entries)
            e.desc.ignore = false;
        break;
    case IgnoredMode::SkipIgnored:
        break;
    }
    return entries;
}

std::vector<TestEntry> benchmarks_as_tests(std::vector<TestEntry> entries) {
    for (TestEntry& entry : entries) {
        if (auto* bench = std::get_if<StaticBench>(&entry.fn))
            entry.fn = StaticBenchAsTest{bench->fn};
        else if (auto* dynamic = std::get_if<DynamicBench>(&entry.fn))
            entry.fn = DynamicBenchAsTest{std::move(dynamic->fn)};
    }
    return entries;
}

} // namespace runner
