/*
 * Checks selection, the conversion of benchmarks and the choice of a seed. Selection is tested
 * with a table of cases: each one changes a default RunOptions, runs it over a fresh copy of the
 * same six entries and compares the surviving names as one string. The other tests look at what
 * such a string cannot show, such as the function an entry holds or the form of its name.
 */
#include "runner/select/select.h"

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

// The entries overlap on purpose: each beta name begins alike, one of the two is ignored as well,
// and one alpha entry is ignored. An option applied in the wrong order therefore changes the
// result.
std::vector<TestEntry> working_list() {
    return {
        test_entry("alpha_ignored", true),
        test_entry("alpha_test"),
        test_entry("beta_panics", false, ShouldPanic::yes()),
        test_entry("beta_panics_with_message", true, ShouldPanic::with_message("boom")),
        bench_entry("gamma_bench"),
        test_entry("stream_and_hook_check_deliver_exactly_once"),
    };
}

// Names in order, an ignored one marked with "!".
std::string names(const std::vector<TestEntry>& entries) {
    // The mark makes a cleared flag visible: "alpha_ignored!" becomes "alpha_ignored" once
    // `ignore` is false.
    std::string text;
    for (const TestEntry& e : entries) {
        if (!text.empty())
            text += ' ';
        text += e.desc.name.text();
        if (e.desc.ignore)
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

// The surviving entry must still hold the same benchmark function, since selection moves entries
// without changing their kind.
TEST(SelectTests, KeepsFunctionsAndDescriptors) {
    RunOptions options;
    options.filters = {"gamma"};
    const auto selected = select_tests(options, working_list());
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<StaticBench>(selected[0].fn));
    EXPECT_EQ(std::get<StaticBench>(selected[0].fn).fn, &bench_body);
}

// Covers static and dynamic forms of both tests and benchmarks. The two benchmarks change kind and
// keep their function or name, while the two tests stay as they were.
TEST(BenchmarksAsTests, ConvertsOnlyBenchmarkKinds) {
    std::vector<TestEntry> entries = {
        test_entry("t"),
        bench_entry("b"),
        {{}, DynamicTest{[] { return TestReturn("dynamic test"); }}},
        {{}, DynamicBench{[](Bencher&) { return TestReturn("dynamic bench"); }}},
    };
    // Gives the dynamic benchmark an owned name, so the check below can tell that conversion keeps
    // the form of the name as well as its text.
    entries[3].desc.name = TestName::owned("owned");
    const auto converted = benchmarks_as_tests(std::move(entries));
    ASSERT_EQ(converted.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<StaticTest>(converted[0].fn));
    ASSERT_TRUE(std::holds_alternative<StaticBenchAsTest>(converted[1].fn));
    EXPECT_EQ(std::get<StaticBenchAsTest>(converted[1].fn).fn, &bench_body);
    ASSERT_TRUE(std::holds_alternative<DynamicTest>(converted[2].fn));
    // Calling the function shows that the body survived the moves, not just the kind.
    EXPECT_EQ(std::get<DynamicTest>(converted[2].fn).fn(), "dynamic test");
    ASSERT_TRUE(std::holds_alternative<DynamicBenchAsTest>(converted[3].fn));
    EXPECT_EQ(converted[3].desc.name.text(), "owned");
    EXPECT_EQ(converted[3].desc.name.form(), TestName::Form::Owned);
    // The converted kinds must not count as benchmarks, because the run flow sorts entries into
    // its two lists by this check.
    EXPECT_FALSE(is_benchmark_kind(converted[1].fn));
    EXPECT_FALSE(is_benchmark_kind(converted[3].fn));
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
