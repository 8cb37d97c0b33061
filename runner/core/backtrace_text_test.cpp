/*
 * Checks the text of a failure's stack backtrace against whole expected strings, so wording,
 * indentation and line breaks are all pinned. Each test hands backtrace_text a hand-written list
 * of frames, innermost first, each with a function, a source and a place. Two things are
 * exercised: which stretch of frames is kept between the runner's own at either end, and which
 * closing note, if any, the debug flags and the kept frames lead to.
 */
#include "runner/core/backtrace_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::StackFrame;
using runner::backtrace_text;

// The first five frames and the two before start_thread count as the runner's. The
// _Function_handler frame does so through its template argument, and assert_eq and as_test only
// once the return type before the name is skipped. std::vector<int>::at names nothing of the
// runner's, so it stays.
const std::vector<StackFrame> failing_stack = {
    {"platform::stack_frames(unsigned long)", "platform/backtrace-posix.cpp:50", "p+0x1"},
    {"runner::default_report_hook(runner::PanicInfo const&)", "", "p+0x2"},
    {"std::_Function_handler<void (runner::PanicInfo const&), ...>::_M_invoke", "", "p+0x3"},
    {"runner::panic(std::string, std::source_location)", "", "p+0x4"},
    {"void runner::assert_eq<int, int>(int const&, int const&)", "runner/core/checks.h:9", "p+0x5"},
    {"(anonymous namespace)::checks_deeply(int)", "tests/deep.cpp:12", "p+0x5"},
    {"std::vector<int>::at(unsigned long)", "", "p+0x6"},
    {"main_test()", "tests/deep.cpp:20", "p+0x7"},
    {"std::optional<std::string> runner::as_test<&main_test>()", "", "p+0x8"},
    {"runner::(anonymous namespace)::call_test(...)", "", "p+0x9"},
    {"start_thread", "", "libc.so.6+0xa"},
};

TEST(BacktraceText, ShowsTheFailingCodesFramesWithTheirLines) {
    // Numbering restarts at 0 with the first kept frame. start_thread is not the runner's, yet it
    // is dropped because the kept stretch ends at as_test. One kept frame with a source is enough
    // to leave out the note.
    EXPECT_EQ(backtrace_text(failing_stack, {true, true}),
              "stack backtrace:\n"
              "  0: (anonymous namespace)::checks_deeply(int)\n"
              "        at tests/deep.cpp:12\n"
              "  1: std::vector<int>::at(unsigned long)\n"
              "  2: main_test()\n"
              "        at tests/deep.cpp:20\n");
}

TEST(BacktraceText, SaysWhyFramesHaveNoLines) {
    const std::vector<StackFrame> unnamed = {{"", "", "p+0x1"}, {"", "", "p+0x2"}};
    // Both flags are false, and only the note for `read` appears: it is tested first.
    EXPECT_EQ(backtrace_text(unnamed, {false, false}),
              "stack backtrace:\n  0: p+0x1\n  1: p+0x2\n"
              "note: this build of the runner reads no debug information (on Linux it reads it "
              "with libdw, from libdw-dev): frames show their module and offset\n");
    EXPECT_EQ(backtrace_text(unnamed, {true, false}),
              "stack backtrace:\n  0: p+0x1\n  1: p+0x2\n"
              "note: the program has no debug information: build it with -g for the source lines "
              "of its frames\n");
}

// An optimised build's debug information names some frames without their namespaces: the
// runner's lambda that reports, the library's call machinery around it. Their source files and
// template arguments still say whose they are.
TEST(BacktraceText, LeavesOutTheRunnersFramesThatDebugInformationNamesUnqualified) {
    // The path fixtures/runner/backtrace.cpp holds "/runner/" but none of the runner's layer
    // folders after it, so check_the_sum is kept.
    const std::vector<StackFrame> stack = {
        {"operator()", "runner/supervise/worker.cpp:274", "p+0x1"},
        {"__invoke_impl<void, runner::supervise::Hooks&, const runner::PanicInfo&>",
         "/usr/include/c++/12/bits/invoke.h:61", "p+0x2"},
        {"operator()", "_deps/runner-src/runner/core/panic.cpp:80", "p+0x3"},
        {"check_the_sum", "fixtures/runner/backtrace.cpp:14", "p+0x4"},
        {"operator()", "tests/lambda_test.cpp:9", "p+0x5"},
        {"call_test", "runner/exec/start.cpp:40", "p+0x6"},
    };
    EXPECT_EQ(backtrace_text(stack, {true, true}), "stack backtrace:\n"
                                                   "  0: check_the_sum\n"
                                                   "        at fixtures/runner/backtrace.cpp:14\n"
                                                   "  1: operator()\n"
                                                   "        at tests/lambda_test.cpp:9\n");
}

// A program whose own code was built without -g, linked with a runner that was built with it:
// the failing code's frames have no lines, and the note says how to get them.
TEST(BacktraceText, SaysSoWhenOnlyTheRunnerHasDebugInformation) {
    const std::vector<StackFrame> stack = {
        {"operator()", "runner/supervise/worker.cpp:274", "p+0x1"},
        {"(anonymous namespace)::check_the_sum(int)", "", "p+0x2"},
        {"runner::(anonymous namespace)::call_test(...)", "runner/exec/start.cpp:40", "p+0x3"},
    };
    // `in_program` is true here; the note comes from the one kept frame having no source, as the
    // dropped frames' sources are not looked at.
    EXPECT_EQ(backtrace_text(stack, {true, true}),
              "stack backtrace:\n  0: (anonymous namespace)::check_the_sum(int)\n"
              "note: the program has no debug information: build it with -g for the source lines "
              "of its frames\n");
}

} // namespace
