// Tests registered where they are written, as a user runs them: every registered test of every
// file (and of a static library linked whole) is in the program, ordered by file and line, beside
// a hand-written table; a name registered twice stops the program before it lists or runs.

#include "runner/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runner::e2e::normalise;
using runner::e2e::ProgramRun;
using runner::e2e::run;

// The whole output is compared, so a test added to, moved within or renamed in the fixture changes
// this text. The tally counts benchmarks apart: two `table::` rows and six registered tests make
// 8, with `registered::second::bench` as the 1 benchmark.
TEST(RunnerRegisteredE2eTest, EveryRegisteredTestIsListedInFileAndLineOrder) {
    const ProgramRun joined = run(REGISTERED_FIXTURE, {"--list"});
    EXPECT_EQ(joined.out, "table::written_by_hand: test\n"
                          "table::rows::one: test\n"
                          "registered::library::passes: test\n"
                          "registered::main_first: test\n"
                          "registered::main_last: test\n"
                          "registered::second::fails: test\n"
                          "registered::second::ignored: test\n"
                          "registered::second::lambda: test\n"
                          "registered::second::bench: benchmark\n"
                          "\n"
                          "8 tests, 1 benchmark\n");
    EXPECT_EQ(joined.status, 0);

    // With REGISTERED_ONLY set the two `table::` rows drop out, taking the tally from 8 to 6,
    // while the registered names keep the same order.
    const ProgramRun alone = run(REGISTERED_FIXTURE, {"--list"}, {{"REGISTERED_ONLY", "1"}});
    EXPECT_EQ(alone.out, "registered::library::passes: test\n"
                         "registered::main_first: test\n"
                         "registered::main_last: test\n"
                         "registered::second::fails: test\n"
                         "registered::second::ignored: test\n"
                         "registered::second::lambda: test\n"
                         "registered::second::bench: benchmark\n"
                         "\n"
                         "6 tests, 1 benchmark\n");
}

TEST(RunnerRegisteredE2eTest, RegisteredTestsRunWithTheirMarks) {
    const ProgramRun r =
        run(REGISTERED_FIXTURE, {"--test-threads", "1"}, {{"REGISTERED_ONLY", "1"}});
    // The expected panic line holds TID and L:C in place of the thread id and the position, so the
    // output has to be normalised before it is searched.
    const std::string out = normalise(r.out);
    // Each line is looked for on its own, so their relative order is not checked here, and
    // `registered::main_first` has no expectation. The benchmark reports a plain `ok` because the
    // run is not given `--bench`.
    for (const char* line :
         {"test registered::library::passes ... ok\n",
          "test registered::main_last - should panic ... ok\n",
          "test registered::second::fails ... FAILED\n",
          "test registered::second::ignored ... ignored, not today\n",
          "test registered::second::lambda ... ok\n", "test registered::second::bench ... ok\n",
          "thread 'registered::second::fails' (TID) panicked at "
          "fixtures/runner/registered/second.cpp:L:C:\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
    // `registered::second::fails` is enough to fail the run; the ignored test and the expected
    // panic do not count as failures.
    EXPECT_EQ(r.status, 101);
}

TEST(RunnerRegisteredE2eTest, ANameRegisteredTwiceStopsTheProgram) {
    // Listing and a plain run must both stop, so the same expectations are applied to each.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list"}, std::vector<std::string>{}}) {
        const ProgramRun r = run(REGISTERED_DUPLICATE_FIXTURE, args);
        EXPECT_EQ(r.out, "");
        // The line numbers 6 and 10 stay literal after normalising, unlike the L:C positions of
        // panics, so moving either registration in its fixture file means editing this text.
        EXPECT_EQ(normalise(r.err),
                  "error: the test name `registered::second::fails` is registered twice: at "
                  "fixtures/runner/registered/duplicate.cpp:6 and at "
                  "fixtures/runner/registered/second.cpp:10\n");
        // A run with failed tests also ends with 101, so it is the empty output and the error text
        // that tell the two cases apart.
        EXPECT_EQ(r.status, 101);
    }
}

} // namespace
