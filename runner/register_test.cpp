/*
 * Builds entries through the registration helpers and reads back the descriptors they filled. The
 * two empty functions serve only as targets for as_test and as_bench; no test here runs them. The
 * default place argument is evaluated at the call, so an entry made here carries this file and the
 * call's own line. The table tests compare addresses, because a table points into the caller's
 * entries and holds no copies.
 */
#include "runner/register.h"
#include "runner/test_fn.h"

#include <gtest/gtest.h>

#include <source_location>
#include <string>
#include <vector>

namespace runner {
namespace {

void does_nothing() {}
void measures_nothing(Bencher&) {}

#ifdef _WIN32
constexpr const char* this_file = "runner\\register_test.cpp";
#else
// Matches only when the build maps the project root out of the paths the compiler records.
constexpr const char* this_file = "runner/register_test.cpp";
#endif

// An entry records the name, the marks and the place of the call that made it: this file,
// relative to the project root, and the call's line.
TEST(RegisterTest, AnEntryRecordsItsNameMarksAndPlace) {
    // The + 1 stands for the call directly below: nothing, not even a comment or an empty line,
    // may come between the two statements.
    const std::size_t line = std::source_location::current().line() + 1;
    const TestEntry entry = test("group::case", as_test<does_nothing>, ignored("slow"));
    EXPECT_EQ(entry.desc.name.text(), "group::case");
    EXPECT_EQ(entry.desc.name.form(), TestName::Form::Fixed);
    EXPECT_EQ(entry.desc.source_path, this_file);
    EXPECT_EQ(entry.desc.start_line, line);
    EXPECT_EQ(entry.desc.end_line, line);
    // The exact column depends on the compiler, so the test asks only that one is set and derives
    // the end from it: start plus 11, the length of "group::case".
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
        test("named", as_test<does_nothing>, {}, {std::source_location::current(), 7, 4});
    EXPECT_EQ(entry.desc.source_path, this_file);
    EXPECT_EQ(std::vector<std::size_t>({entry.desc.start_line, entry.desc.start_col,
                                        entry.desc.end_line, entry.desc.end_col}),
              std::vector<std::size_t>({7, 4, 7, 9}));
}

TEST(RegisterTest, TablesPointAtTheEntriesInOrder) {
    static const TestEntry entries[] = {test("one", as_test<does_nothing>),
                                        test("two", as_test<does_nothing>)};
    // The array picks the template overload and yields a std::array of the same length; the vector
    // below converts to a span and yields a vector.
    const auto fixed = table(entries);
    const std::vector<TestEntry> made = {test("three", as_test<does_nothing>)};
    const std::vector<const TestEntry*> built = table(made);
    ASSERT_EQ(fixed.size(), 2U);
    EXPECT_EQ(fixed[0], &entries[0]);
    EXPECT_EQ(fixed[1], &entries[1]);
    ASSERT_EQ(built.size(), 1U);
    EXPECT_EQ(built[0], &made[0]);
}

} // namespace
} // namespace runner
