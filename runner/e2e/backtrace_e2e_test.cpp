// Backtraces (TESTRUN_BACKTRACE=1) as a user reads them: the failing code's functions with their
// source lines, none of the runner's own frames, and a plain note when lines cannot be shown.

#include "runner/e2e/e2e_support.h"

#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using runner::e2e::block_of;
using runner::e2e::ProgramRun;
using runner::e2e::run;

const runner::e2e::Env with_backtraces = {{runner::env::backtrace, "1"}};
const std::string test_name = "backtrace::fails_two_calls_deep";

std::string trace_of(const std::string& block) {
    const auto at = block.find("stack backtrace:\n");
    return at == std::string::npos ? std::string() : block.substr(at);
}

TEST(RunnerBacktraceE2eTest, FramesNameTheFailingFunctionsAndTheirLines) {
    const ProgramRun r = run(BACKTRACE_FIXTURE, {}, with_backtraces);
    EXPECT_EQ(r.status, 101);
    const std::string block = block_of(r.out, test_name);
    const std::string trace = trace_of(block);
    ASSERT_NE(trace, "") << r.out;
    // None of the runner's frames: neither the check's nor those that ran the test.
    EXPECT_EQ(trace.find("runner::"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("platform::"), std::string::npos) << trace;
#ifdef RUNNER_READS_DEBUG_INFORMATION
    std::smatch line;
    ASSERT_TRUE(std::regex_search(block, line, std::regex("the check is at line ([0-9]+)\n")));
    // As the guide shows it (runner/README.md, "Backtraces").
    EXPECT_EQ(trace.rfind("stack backtrace:\n"
                          "  0: (anonymous namespace)::check_the_sum(int)\n"
                          "        at fixtures/runner/backtrace.cpp:" +
                              line[1].str() +
                              "\n"
                              "  1: (anonymous namespace)::add_and_check(int, int)\n"
                              "        at fixtures/runner/backtrace.cpp:18\n",
                          0),
              0u)
        << trace;
    EXPECT_EQ(line[1].str(), "14");
    // A function of its own shows its parameter list; inlined into its caller (as -O2 does), it
    // has the name that debug information gives inlined code, without one.
    EXPECT_TRUE(std::regex_search(
        trace,
        std::regex("fails_two_calls_deep(\\(\\))?\n        at fixtures/runner/backtrace.cpp:")))
        << trace;
    EXPECT_EQ(trace.find("note:"), std::string::npos) << trace;
#else
    EXPECT_NE(trace.find("note: this build of the runner reads no debug information"),
              std::string::npos)
        << trace;
#endif
}

TEST(RunnerBacktraceE2eTest, AProgramWithoutDebugInformationSaysSo) {
    const ProgramRun r = run(BACKTRACE_NODEBUG_FIXTURE, {}, with_backtraces);
    EXPECT_EQ(r.status, 101);
    const std::string trace = trace_of(block_of(r.out, test_name));
    EXPECT_EQ(trace.find("        at "), std::string::npos) << trace;
#ifdef RUNNER_READS_DEBUG_INFORMATION
    EXPECT_NE(trace.find("note: the program has no debug information: build it with -g for the "
                         "source lines of its frames\n"),
              std::string::npos)
        << trace;
#else
    EXPECT_NE(trace.find("note: this build of the runner reads no debug information"),
              std::string::npos)
        << trace;
#endif
}

} // namespace
