/*
 * Checks the verdicts of evaluate_result by comparing their rendering as text. One test walks a
 * table of endings, should-panic modes and time limits; the other holds the limits fixed and
 * changes the test category. Both build their inputs with the small helpers below, so the expected
 * texts depend on the values set there.
 */
#include "runner/exec/evaluate.h"

#include "runner/exec/result_word.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;
using testing::result_word;

// The message names the source file with the platform's separators.
#ifdef _WIN32
const std::string did_not_panic_at_src_t =
    "FailedWithMessage(test did not panic as expected at src\\t.cpp:12:5)";
#else
// The 12:5 at the end is the line and column that descriptor() sets; change them together.
const std::string did_not_panic_at_src_t =
    "FailedWithMessage(test did not panic as expected at src/t.cpp:12:5)";
#endif

// Leaves ends_process at its default, which has to be the No mode: with another one
// evaluate_result would return before it looks at the ending. An empty source_path gives a message
// without a location.
TestDescriptor descriptor(ShouldPanic should_panic, KeptText source_path = "src/t.cpp") {
    TestDescriptor desc;
    desc.name = TestName::fixed("case");
    desc.source_path = source_path;
    desc.start_line = 12;
    desc.start_col = 5;
    desc.should_panic = std::move(should_panic);
    desc.test_category = TestCategory::Unit;
    return desc;
}

// The second duration of each pair is the critical one that the cases probe: against {50ms,
// 100ms}, 99ms still passes and 100ms does not. The pairs differ between unit and integration so
// that a verdict shows which was used.
TimeOptions limits(bool ensure) {
    TimeOptions options;
    options.ensure_time = ensure;
    options.unit_threshold = {50ms, 100ms};
    options.integration_threshold = {500ms, 1000ms};
    options.doc_threshold = {50ms, 100ms};
    return options;
}

// One row of the table. The rows are initialized by position, so the order of the fields matters,
// and {} in a row leaves an optional field empty.
struct Case {
    const char* what;
    TestDescriptor desc;
    // std::nullopt stands for a body that returned normally, a payload for one that panicked.
    TestEnding ending;
    std::optional<TimeOptions> time_options;
    std::optional<Duration> exec_time;
    // The verdict as result_word spells it: the name of the alternative, with any message in
    // parentheses.
    std::string expected;
};

PanicPayload text(std::string t) {
    return {std::move(t)};
}
// The type name reappears between backticks in the message for a non-text payload.
PanicPayload other() {
    return {NonTextPayload{"Custom"}};
}

TEST(EvaluateResultTest, EveryVerdict) {
    // The rows with a time keep to the edges: 100ms meets the critical limit exactly, 5s passes
    // when limits are not enforced, and a test that failed stays Failed at 5s. The last row shows
    // that an expected panic can still exceed the limit.
    const std::vector<Case> cases = {
        {"passes", descriptor(ShouldPanic::no()), std::nullopt, {}, {}, "Ok"},
        {"aborts", descriptor(ShouldPanic::no()), text("boom"), {}, {}, "Failed"},
        {"aborts with non-text", descriptor(ShouldPanic::no()), other(), {}, {}, "Failed"},
        {"expected abort", descriptor(ShouldPanic::yes()), text("boom"), {}, {}, "Ok"},
        {"expected abort, non-text", descriptor(ShouldPanic::yes()), other(), {}, {}, "Ok"},
        {"expected abort missing",
         descriptor(ShouldPanic::yes()),
         std::nullopt,
         {},
         {},
         did_not_panic_at_src_t},
        {"expected abort missing, no source",
         descriptor(ShouldPanic::yes(), ""),
         std::nullopt,
         {},
         {},
         "FailedWithMessage(test did not panic as expected)"},
        {"message contained",
         descriptor(ShouldPanic::with_message("out of")),
         text("index out of range"),
         {},
         {},
         "Ok"},
        {"empty expected text",
         descriptor(ShouldPanic::with_message("")),
         text("anything"),
         {},
         {},
         "Ok"},
        {"message not contained",
         descriptor(ShouldPanic::with_message("overflow")),
         text("index \"3\"\tout of range"),
         {},
         {},
         "FailedWithMessage(panic did not contain expected string\n"
         "      panic message: \"index \\\"3\\\"\\tout of range\"\n"
         " expected substring: \"overflow\")"},
        {"non-text payload",
         descriptor(ShouldPanic::with_message("overflow")),
         other(),
         {},
         {},
         "FailedWithMessage(expected panic with string value,\n"
         " found non-string value: `Custom`\n"
         "     expected substring: \"overflow\")"},
        {"message expected, no abort",
         descriptor(ShouldPanic::with_message("x")),
         std::nullopt,
         {},
         {},
         did_not_panic_at_src_t},
        {"critical time enforced", descriptor(ShouldPanic::no()), std::nullopt, limits(true), 100ms,
         "TimeLimitExceeded"},
        {"below critical", descriptor(ShouldPanic::no()), std::nullopt, limits(true), 99ms, "Ok"},
        {"critical time not enforced", descriptor(ShouldPanic::no()), std::nullopt, limits(false),
         5s, "Ok"},
        {"no time measured", descriptor(ShouldPanic::no()), std::nullopt, limits(true), {}, "Ok"},
        {"failure stays a failure", descriptor(ShouldPanic::no()), text("boom"), limits(true), 5s,
         "Failed"},
        {"expected abort over time", descriptor(ShouldPanic::yes()), text("boom"), limits(true), 5s,
         "TimeLimitExceeded"},
    };
    for (const Case& c : cases) {
        // A mismatch does not stop the loop, so the row's description is streamed to tell which
        // one failed.
        EXPECT_EQ(result_word(evaluate_result(c.desc, c.ending, c.time_options, c.exec_time)),
                  c.expected)
            << c.what;
    }
}

// Each category is tried just below and exactly at its critical time. The 999ms that passes as
// Integration is far beyond the 100ms critical time for Unit, so using the wrong pair would show.
TEST(EvaluateResultTest, TheCategoryChoosesTheThreshold) {
    TestDescriptor desc = descriptor(ShouldPanic::no());
    desc.test_category = TestCategory::Integration;
    EXPECT_EQ(result_word(evaluate_result(desc, std::nullopt, limits(true), 999ms)), "Ok");
    EXPECT_EQ(result_word(evaluate_result(desc, std::nullopt, limits(true), 1s)),
              "TimeLimitExceeded");
    // These limits do not come from limits(): 119s would exceed every threshold set there, yet it
    // passes.
    desc.test_category = TestCategory::Unknown; // fixed 60 s and 120 s
    EXPECT_EQ(result_word(evaluate_result(desc, std::nullopt, limits(true), 119s)), "Ok");
    EXPECT_EQ(result_word(evaluate_result(desc, std::nullopt, limits(true), 120s)),
              "TimeLimitExceeded");
}

} // namespace
} // namespace runner
