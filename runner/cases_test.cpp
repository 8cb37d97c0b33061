#include "runner/cases.h"

#include "runner/core/capture.h"
#include "runner/core/checks.h"
#include "runner/core/panic.h"
#include "runner/core/source_place.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace runner {
namespace {

struct Sum {
    std::string_view name;
    int a;
    int b;
    int total;
};

constexpr Sum sums[] = {{"small", 1, 2, 3}, {"negative", -4, 1, -3}, {"wrong", 2, 2, 5}};

std::vector<int> seen;

void adds(const Sum& row) {
    seen.push_back(row.total);
    assert_eq(row.a + row.b, row.total);
}

// Each row is a test of its own, named after the table and the row, whose function gets that
// row; the table's marks and place go to every row.
TEST(Cases, EachRowIsATestThatGetsItsRow) {
    const std::size_t line = SourcePlace::current().line() + 1;
    const CaseTable table = cases<sums, adds>("math::sum", category(TestCategory::Integration));
    const std::span<const TestEntry> entries = table;
    ASSERT_EQ(entries.size(), 3U);
    std::vector<std::string> names;
    for (const TestEntry& entry : entries) {
        names.emplace_back(entry.desc.name.text());
        EXPECT_EQ(entry.desc.name.form(), TestName::Form::Owned);
        EXPECT_EQ(entry.desc.test_category, TestCategory::Integration);
        EXPECT_EQ(entry.desc.start_line, line);
        EXPECT_EQ(entry.desc.end_col, entry.desc.start_col + entry.desc.name.text().size());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"math::sum::small", "math::sum::negative",
                                               "math::sum::wrong"}));

    seen.clear();
    EXPECT_EQ(std::get<StaticTest>(entries[0].fn).fn(), std::nullopt);
    EXPECT_EQ(std::get<StaticTest>(entries[1].fn).fn(), std::nullopt);
    const CaptureScope quiet(std::make_shared<CaptureBuffer>()); // the failure report goes here
    EXPECT_THROW(std::get<StaticTest>(entries[2].fn).fn(), Panic);
    EXPECT_EQ(seen, (std::vector<int>{3, -3, 5}));
}

struct Named {
    const char* name;
};
const Named one_row[] = {{"only"}};

// A row's function may be a lambda without captures, and return a failure text or a status; the
// table's names stay where they are when the table moves.
TEST(Cases, ALambdaMayTakeTheRow) {
    CaseTable moved = cases<one_row, [](const Named& row) {
        return std::string_view(row.name) == "only" ? 0 : 1;
    }>(std::string("a group whose name is too long to sit inside a string"));
    const std::string_view name = moved.entries()[0].desc.name.text();
    const CaseTable table = std::move(moved);
    EXPECT_EQ(table.entries()[0].desc.name.text(),
              "a group whose name is too long to sit inside a string::only");
    EXPECT_EQ(table.entries()[0].desc.name.text().data(), name.data());
    EXPECT_EQ(std::get<StaticTest>(table.entries()[0].fn).fn(), std::nullopt);
}

} // namespace
} // namespace runner
