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

template <class Pred> void keep_if(std::vector<SelectedTest>& tests, Pred keep) {
    std::erase_if(tests, [&](const SelectedTest& test) { return !keep(*test.entry); });
}

} // namespace

bool matches_name(std::string_view name, std::string_view pattern, bool exact) {
    // Without `exact`, an empty pattern is found at position 0 and so matches every name.
    return exact ? name == pattern : name.find(pattern) != std::string_view::npos;
}

std::vector<SelectedTest> select_tests(const RunOptions& options,
                                       std::span<const TestEntry* const> entries) {
    std::vector<SelectedTest> tests;
    tests.reserve(entries.size());
    for (const TestEntry* entry : entries)
        tests.push_back({entry, entry->desc.ignore});
    if (!options.filters.empty()) {
        keep_if(tests, [&](const TestEntry& e) {
            return matches_any(e.desc.name.text(), options.filters, options.exact);
        });
    }
    if (!options.skip.empty()) {
        keep_if(tests, [&](const TestEntry& e) {
            return !matches_any(e.desc.name.text(), options.skip, options.exact);
        });
    }
    if (options.exclude_should_panic) {
        keep_if(tests, [](const TestEntry& e) {
            return e.desc.should_panic.mode == ShouldPanic::Mode::No;
        });
    }
    switch (options.ignored_mode) {
    case IgnoredMode::IncludeIgnored:
        for (SelectedTest& test : tests)
            test.ignore = false;
        break;
    case IgnoredMode::OnlyIgnored:
        keep_if(tests, [](const TestEntry& e) { return e.desc.ignore; });
        for (SelectedTest& test : tests)
            test.ignore = false;
        break;
    case IgnoredMode::SkipIgnored:
        break;
    }
    tests.shrink_to_fit();
    return tests;
}

TestEntry entry_to_run(const SelectedTest& test, bool as_benchmark) {
    TestEntry entry = *test.entry;
    entry.desc.ignore = test.ignore;
    if (!as_benchmark)
        entry.fn = as_test_kind(entry.fn);
    entry.desc.name = entry.desc.name.aligned(padding_of(entry.fn));
    return entry;
}

} // namespace runner
