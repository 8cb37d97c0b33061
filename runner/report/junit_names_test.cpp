/*
 * Checks junit_names against a table with rows for each category, including names that sit on the
 * edge of the splitting rules.
 */
#include "runner/report/junit_names.h"

#include <gtest/gtest.h>

namespace runner {
namespace {

TEST(JunitNames, ByCategory) {
    // The rows pair names that split with ones that must not: "a::b" stays whole as an integration
    // test, and "a - b - c" as a doc test. "a::" shows that the test name may come out empty.
    const struct {
        TestCategory category;
        const char* name;
        const char* class_name;
        const char* test_name;
    } cases[] = {
        {TestCategory::Unit, "parses_empty", "unit", "parses_empty"},
        {TestCategory::Unit, "cli::parse::parses_empty", "cli::parse", "parses_empty"},
        {TestCategory::Unit, "cli::parses_empty", "cli", "parses_empty"},
        // Pieces are cut from the left: the third colon belongs to the next piece.
        {TestCategory::Unit, "a:::b", "a", ":b"},
        {TestCategory::Unit, "a::", "a", ""},
        {TestCategory::Integration, "stream_and_hook_check_deliver_exactly_once", "integration",
         "stream_and_hook_check_deliver_exactly_once"},
        {TestCategory::Integration, "a::b", "integration", "a::b"},
        {TestCategory::Doc, "src/lib.h - parse (line 12)", "src/lib.h", "parse (line 12)"},
        {TestCategory::Doc, "  spaced\t -  both ends  ", "spaced", "both ends"},
        {TestCategory::Doc, "no separator", "doc", "no separator"},
        {TestCategory::Doc, "a - b - c", "doc", "a - b - c"},
        {TestCategory::Unknown, "x::y", "unknown", "x::y"},
    };
    for (const auto& c : cases) {
        TestDescriptor desc;
        // The borrowed name points at a string literal from the table, which outlives the
        // descriptor.
        desc.name = TestName::borrowed(c.name);
        desc.test_category = c.category;
        const JunitNames names = junit_names(desc);
        // The name is added to the message because all rows share these two checks.
        EXPECT_EQ(names.class_name, c.class_name) << c.name;
        EXPECT_EQ(names.test_name, c.test_name) << c.name;
    }
}

} // namespace
} // namespace runner
