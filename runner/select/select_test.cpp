#include "runner/select/select.h"

#include "runner/core/kept_for_run_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace runner {
namespace {

TestReturn pass() {
    return std::nullopt;
}
TestReturn bench_body(Bencher&) {
    return std::nullopt;
}

// The defaults give a plain test, neither ignored nor expected to panic. The name is borrowed, so
// its characters must outlive the entry.
TestEntry test_entry(std::string_view name, bool ignore = false,
                     ShouldPanic should_panic = ShouldPanic::no()) {
    TestEntry entry{{}, StaticTest{&pass}};
    entry.desc.name = TestName::borrowed(name);
    entry.desc.ignore = ignore;
    entry.desc.should_panic = std::move(should_panic);
    return entry;
}

TestEntry bench_entry(std::string_view name) {
    TestEntry entry{{}, StaticBench{&bench_body}};
    entry.desc.name = TestName::borrowed(name);
    return entry;
}

const TestEntry entries[] = {
    test_entry("alpha_ignored", true),
    test_entry("alpha_test"),
    test_entry("beta_panics", false, ShouldPanic::yes()),
    test_entry("beta_panics_with_message", true, ShouldPanic::with_message("boom")),
    bench_entry("gamma_bench"),
    test_entry("stream_and_hook_check_deliver_exactly_once"),
};

std::vector<const TestEntry*> working_list() {
    std::vector<const TestEntry*> table;
    for (const TestEntry& entry : entries)
        table.push_back(&entry);
    return table;
}

// Names in order, one that selection leaves ignored marked with "!".
std::string names(const std::vector<SelectedTest>& tests) {
    std::string text;
    for (const SelectedTest& test : tests) {
        if (!text.empty())
            text += ' ';
        text += test.entry->desc.name.text();
        if (test.ignore)
            text += '!';
    }
    return text;
}

// `what` names the case in a failure message, `options` edits a default RunOptions, and `expected`
// is in the format of names().
struct SelectCase {
    std::string what;
    std::function<void(RunOptions&)> options;
    std::string expected;
};

// The whole working list with its flags untouched, for cases in which nothing may be dropped.
const std::string everything = "alpha_ignored! alpha_test beta_panics beta_panics_with_message! "
                               "gamma_bench stream_and_hook_check_deliver_exactly_once";

TEST(SelectTests, Table) {
    const SelectCase cases[] = {
        {"no filters, no skips", [](RunOptions&) {}, everything},
        {"substring filter", [](RunOptions& o) { o.filters = {"deliver"}; },
         "stream_and_hook_check_deliver_exactly_once"},
        {"exact filter, partial name",
         [](RunOptions& o) {
             // "deliver" is only a part of the last name, so with `exact` it matches nothing.
             o.filters = {"deliver"};
             o.exact = true;
         },
         ""},
        {"exact filter, whole name",
         [](RunOptions& o) {
             o.filters = {"stream_and_hook_check_deliver_exactly_once"};
             o.exact = true;
         },
         "stream_and_hook_check_deliver_exactly_once"},
        {"any filter may match",
         [](RunOptions& o) {
             // "foo" matches no entry; the one hit comes from "once", so a single matching filter
             // is enough.
             o.filters = {"foo", "once"};
         },
         "stream_and_hook_check_deliver_exactly_once"},
        {"filters keep table order",
         [](RunOptions& o) {
             // "gamma" is given first, yet the alpha entries lead the result, since filtering
             // keeps the order of the list.
             o.filters = {"gamma", "alpha"};
         },
         "alpha_ignored! alpha_test gamma_bench"},
        {"case-sensitive", [](RunOptions& o) { o.filters = {"ALPHA"}; }, ""},
        {"empty filter matches all", [](RunOptions& o) { o.filters = {""}; }, everything},
        {"skip by substring", [](RunOptions& o) { o.skip = {"once"}; },
         "alpha_ignored! alpha_test beta_panics beta_panics_with_message! gamma_bench"},
        {"exact skip",
         [](RunOptions& o) {
             // No entry is named exactly "once", so the skip that dropped the last entry in the
             // case above now drops none.
             o.skip = {"once"};
             o.exact = true;
         },
         everything},
        {"skip wins over filter",
         [](RunOptions& o) {
             // The filter keeps both alpha entries, and the skip then removes "alpha_ignored".
             o.filters = {"alpha"};
             o.skip = {"ignored"};
         },
         "alpha_test"},
        {"several skips",
         [](RunOptions& o) {
             // Three patterns remove four entries, as "beta" matches two names.
             o.skip = {"beta", "gamma", "stream"};
         },
         "alpha_ignored! alpha_test"},
        {"should-panic exclusion", [](RunOptions& o) { o.exclude_should_panic = true; },
         "alpha_ignored! alpha_test gamma_bench stream_and_hook_check_deliver_exactly_once"},
        {"only ignored, flags cleared",
         [](RunOptions& o) { o.ignored_mode = IgnoredMode::OnlyIgnored; },
         "alpha_ignored beta_panics_with_message"},
        {"only ignored without ignored entries",
         [](RunOptions& o) {
             // The filter leaves one entry, which is not ignored, so the ignored mode removes it
             // too.
             o.filters = {"deliver"};
             o.ignored_mode = IgnoredMode::OnlyIgnored;
         },
         ""},
        {"include ignored clears every flag",
         [](RunOptions& o) { o.ignored_mode = IgnoredMode::IncludeIgnored; },
         "alpha_ignored alpha_test beta_panics beta_panics_with_message gamma_bench "
         "stream_and_hook_check_deliver_exactly_once"},
        {"exclusion before ignored mode",
         [](RunOptions& o) {
             // Two entries are ignored, but "beta_panics_with_message" also expects a panic and is
             // excluded, which leaves one.
             o.exclude_should_panic = true;
             o.ignored_mode = IgnoredMode::OnlyIgnored;
         },
         "alpha_ignored"},
        {"benchmark mode keeps tests",
         [](RunOptions& o) {
             // Selection does not look at these two options; tests and benchmarks both stay in the
             // list.
             o.run_benchmarks = true;
             o.run_tests = false;
         },
         everything},
    };
    for (const SelectCase& c : cases) {
        // Adds the name of the case to failure messages from this pass of the loop.
        SCOPED_TRACE(c.what);
        RunOptions options;
        c.options(options);
        EXPECT_EQ(names(select_tests(options, working_list())), c.expected);
    }
}

TEST(SelectTests, EmptyListStaysEmpty) {
    EXPECT_TRUE(select_tests(RunOptions{}, {}).empty());
}

// Selection reads the caller's entries where they stand; a cleared ignore flag is the selection's
// own, the entry keeps its flag.
TEST(SelectTests, ReadsTheEntriesInPlace) {
    RunOptions options;
    options.filters = {"alpha"};
    options.ignored_mode = IgnoredMode::IncludeIgnored;
    const std::vector<const TestEntry*> table = working_list();
    const auto selected = select_tests(options, table);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].entry, &entries[0]);
    EXPECT_EQ(selected[1].entry, &entries[1]);
    EXPECT_FALSE(selected[0].ignore);
    EXPECT_TRUE(entries[0].desc.ignore);
}

// What a run starts: the entry's copy with selection's ignore flag, a benchmark as a test unless
// it runs as a benchmark, and the name aligned with the padding of the kind it runs as.
TEST(EntryToRun, TakesTheRunsKindFlagAndPadding) {
    const DynamicTest dynamic_test = testing::kept_test([] { return TestReturn("dynamic test"); });
    const DynamicBench dynamic_bench =
        testing::kept_bench([](Bencher&) { return TestReturn("dynamic bench"); });
    const TestEntry kinds[] = {
        test_entry("t", true),
        bench_entry("b"),
        {{}, dynamic_test},
        {{TestName::owned_by_table("owned")}, dynamic_bench},
    };
    const auto run = [&](std::size_t i, bool as_benchmark) {
        return entry_to_run(SelectedTest{&kinds[i], false}, as_benchmark);
    };
    EXPECT_TRUE(std::holds_alternative<StaticTest>(run(0, false).fn));
    EXPECT_FALSE(run(0, false).desc.ignore);
    EXPECT_EQ(run(0, false).desc.name.padding(), NamePadding::None);
    EXPECT_EQ(run(0, false).desc.name.form(), TestName::Form::Aligned);

    ASSERT_TRUE(std::holds_alternative<StaticBenchAsTest>(run(1, false).fn));
    EXPECT_EQ(std::get<StaticBenchAsTest>(run(1, false).fn).fn, &bench_body);
    EXPECT_EQ(run(1, false).desc.name.padding(), NamePadding::None);
    ASSERT_TRUE(std::holds_alternative<StaticBench>(run(1, true).fn));
    EXPECT_EQ(run(1, true).desc.name.padding(), NamePadding::PadOnRight);

    ASSERT_TRUE(std::holds_alternative<DynamicTest>(run(2, false).fn));
    EXPECT_EQ((*std::get<DynamicTest>(run(2, false).fn).fn)(), "dynamic test");
    ASSERT_TRUE(std::holds_alternative<DynamicBenchAsTest>(run(3, false).fn));
    EXPECT_EQ(run(3, false).desc.name.text(), "owned");
    EXPECT_FALSE(is_benchmark_kind(run(3, false).fn));
}

// Goes through the order of precedence: nothing set, a seed alone, a seed with shuffling, then
// shuffling alone.
TEST(ChooseShuffleSeed, SeedThenClockThenNone) {
    RunOptions options;
    EXPECT_EQ(choose_shuffle_seed(options), std::nullopt);

    options.shuffle_seed = 7;
    // A given seed is returned even while `shuffle` is off, and turning it on below does not
    // replace the 7.
    EXPECT_EQ(choose_shuffle_seed(options), 7u);
    options.shuffle = true;
    EXPECT_EQ(choose_shuffle_seed(options), 7u);

    options.shuffle_seed.reset();
    // Reads the same clock in the same unit as the seed, so the values can be compared directly.
    const auto now_ns = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                              std::chrono::system_clock::now().time_since_epoch())
                                              .count());
    };
    // The exact seed cannot be predicted, so it is bracketed by a reading before and one after the
    // call.
    const std::uint64_t before = now_ns();
    const std::optional<std::uint64_t> seed = choose_shuffle_seed(options);
    const std::uint64_t after = now_ns();
    // Stops the test here if there is no seed, as the lines below dereference it.
    ASSERT_TRUE(seed);
    EXPECT_GE(*seed, before);
    EXPECT_LE(*seed, after);
}

} // namespace
} // namespace runner
