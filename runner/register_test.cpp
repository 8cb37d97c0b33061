#include "runner/register.h"

#include "runner/core/panic.h"
#include "runner/core/source_place.h"
#include "runner/test_fn.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace runner {
namespace {

void does_nothing() {}
void measures_nothing(Bencher&) {}

// The file as the compiler records it; reports show it with the platform's separators.
constexpr const char* this_file = "runner/register_test.cpp";
#ifdef _WIN32
constexpr const char* this_file_shown = "runner\\register_test.cpp";
#else
constexpr const char* this_file_shown = "runner/register_test.cpp";
#endif

// An entry records the name, the marks and the place of the call that made it: this file,
// relative to the project root, and the call's line.
TEST(RegisterTest, AnEntryRecordsItsNameMarksAndPlace) {
    const std::size_t line = SourcePlace::current().line() + 1;
    const TestEntry entry = test("group::case", as_test<does_nothing>, ignored("slow"));
    EXPECT_EQ(entry.desc.name.text(), "group::case");
    EXPECT_EQ(entry.desc.name.form(), TestName::Form::Fixed);
    EXPECT_EQ(entry.desc.source_path, this_file);
    EXPECT_EQ(native_source_path(entry.desc.source_path), this_file_shown);
    EXPECT_EQ(entry.desc.start_line, line);
    EXPECT_EQ(entry.desc.end_line, line);
    EXPECT_GT(entry.desc.start_col, 0U);
    EXPECT_EQ(entry.desc.end_col, entry.desc.start_col + std::string("group::case").size());
    EXPECT_TRUE(entry.desc.ignore);
    EXPECT_EQ(entry.desc.ignore_message, "slow");
    EXPECT_EQ(entry.desc.should_panic, ShouldPanic::no());
    EXPECT_EQ(entry.desc.test_category, TestCategory::Unit);
    EXPECT_TRUE(std::holds_alternative<StaticTest>(entry.fn));
}

TEST(RegisterTest, MarksAndKindsReachTheEntry) {
    struct Case {
        TestEntry entry;
        bool ignore;
        ShouldPanic should_panic;
        TestCategory category;
        bool benchmark;
    };
    // Row "a" is the plain entry and each other row departs from it in one mark or in its kind, so
    // a helper that disturbs a second field fails in its own row.
    const Case cases[] = {
        {test("a", as_test<does_nothing>), false, ShouldPanic::no(), TestCategory::Unit, false},
        {test("b", as_test<does_nothing>, should_panic()), false, ShouldPanic::yes(),
         TestCategory::Unit, false},
        {test("c", as_test<does_nothing>, should_panic(ShouldPanic::with_message("x"))), false,
         ShouldPanic::with_message("x"), TestCategory::Unit, false},
        {test("d", as_test<does_nothing>, ignored()), true, ShouldPanic::no(), TestCategory::Unit,
         false},
        {test("e", as_test<does_nothing>, category(TestCategory::Integration)), false,
         ShouldPanic::no(), TestCategory::Integration, false},
        {bench("f", as_bench<measures_nothing>), false, ShouldPanic::no(), TestCategory::Unit,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry.desc.name.text()));
        EXPECT_EQ(c.entry.desc.ignore, c.ignore);
        // No row gives a reason, so the message must be unset, not merely empty.
        EXPECT_FALSE(c.entry.desc.ignore_message.has_value());
        EXPECT_EQ(c.entry.desc.should_panic, c.should_panic);
        EXPECT_EQ(c.entry.desc.test_category, c.category);
        EXPECT_EQ(is_benchmark_kind(c.entry.fn), c.benchmark);
    }
}

// A place given by line and column keeps the file of the location it comes with.
TEST(RegisterTest, AGivenPlaceKeepsTheFileOfItsLocation) {
    const TestEntry entry =
        test("named", as_test<does_nothing>, {}, {SourcePlace::current(), 7, 4});
    EXPECT_EQ(entry.desc.source_path, this_file);
    EXPECT_EQ(std::vector<std::size_t>({entry.desc.start_line, entry.desc.start_col,
                                        entry.desc.end_line, entry.desc.end_col}),
              std::vector<std::size_t>({7, 4, 7, 9}));
}

// A table of literal entries, with tests written in their lines, is made by the compiler: no code
// runs for it at start-up, and its table of addresses is a constant too.
constexpr TestEntry literal_entries[] = {
    test("literal::function", as_test<does_nothing>, ignored("not now")),
    test("literal::lambda", [] {}),
    test("literal::status", [] { return 3; }),
    test(
        "literal::returns", [] { return TestReturn("gave up"); }, should_panic()),
    bench(
        "literal::bench", [](Bencher&) {}, category(TestCategory::Integration)),
};
constexpr auto literal_table = table(literal_entries);
static_assert(literal_table[1] == &literal_entries[1]);
static_assert(literal_entries[1].desc.name.text() == "literal::lambda");
static_assert(literal_entries[0].desc.ignore_message == "not now");
static_assert(literal_entries[4].desc.test_category == TestCategory::Integration);
static_assert(is_benchmark_kind(literal_entries[4].fn));

// A lambda in the table line is the test's body, adapted as as_test adapts a function.
TEST(RegisterTest, ALambdaInTheTableLineIsTheTest) {
    const auto run = [](const TestEntry& entry) { return std::get<StaticTest>(entry.fn).fn(); };
    EXPECT_EQ(run(literal_entries[1]), std::nullopt);
    EXPECT_EQ(run(literal_entries[2]), non_zero_status_text(3));
    EXPECT_EQ(run(literal_entries[3]), "gave up");
    EXPECT_EQ(literal_entries[3].desc.should_panic, ShouldPanic::yes());
    int measured = 0;
    static int* counter = nullptr;
    counter = &measured;
    constexpr TestEntry counting = bench("counts", [](Bencher&) { ++*counter; });
    Bencher bencher(Bencher::Mode::Single);
    EXPECT_EQ(std::get<StaticBench>(counting.fn).fn(bencher), std::nullopt);
    EXPECT_EQ(measured, 1);
}

TEST(RegisterTest, TablesPointAtTheEntriesInOrder) {
    static const TestEntry entries[] = {test("one", as_test<does_nothing>),
                                        test("two", as_test<does_nothing>)};
    const auto fixed = table(entries);
    const std::vector<TestEntry> made = {test("three", as_test<does_nothing>)};
    const std::vector<const TestEntry*> built = table(made);
    ASSERT_EQ(fixed.size(), 2U);
    EXPECT_EQ(fixed[0], &entries[0]);
    EXPECT_EQ(fixed[1], &entries[1]);
    ASSERT_EQ(built.size(), 1U);
    EXPECT_EQ(built[0], &made[0]);

    // Several parts, one after the other.
    const std::vector<const TestEntry*> joined = table(entries, made, literal_entries);
    ASSERT_EQ(joined.size(), 2U + 1U + std::size(literal_entries));
    EXPECT_EQ(joined[1], &entries[1]);
    EXPECT_EQ(joined[2], &made[0]);
    EXPECT_EQ(joined[3], &literal_entries[0]);
}

// Text is kept for the run: a temporary string, gone by then, cannot name a test or mark it.
template <class Name>
concept NamesATest = requires(Name&& name) {
    test(std::forward<Name>(name), as_test<does_nothing>);
};
template <class Reason>
concept IgnoresATest = requires(Reason&& reason) {
    ignored(std::forward<Reason>(reason));
};
static_assert(NamesATest<const char (&)[4]>);
static_assert(NamesATest<const std::string&>);
static_assert(NamesATest<std::string_view>);
static_assert(!NamesATest<std::string>);
static_assert(IgnoresATest<const char (&)[4]>);
static_assert(!IgnoresATest<std::string>);

} // namespace
} // namespace runner
