// Death tests as a user runs them: a test marked to end its process passes when it ends it the
// way its mark says (a signal, or on Windows the exception code of its kind; an exit status; a
// text), fails when it ends it otherwise or not at all, and the run goes on; the same in the
// supervised worker and in a child copy per test.

#include "runner/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using runner::e2e::block_of;
using runner::e2e::normalise;
using runner::e2e::ProgramRun;
using runner::e2e::run;

// The verdict lines and the summary, whose order one test thread fixes.
std::string verdicts_of(const std::string& out) {
    std::string lines;
    for (const std::string& line : runner::golden::lines_of(out)) {
        if (line.starts_with("test "))
            lines += line + "\n";
    }
    return lines;
}

// Under a sanitizer a fault may end the process with the sanitizer's own status instead of its
// signal (it depends on whose handler sees it first): the crash's verdict and the tally are not
// compared there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool crash_verdicts_vary = true;
#else
constexpr bool crash_verdicts_vary = false;
#endif

std::string comparable(std::string verdicts) {
    if (!crash_verdicts_vary)
        return verdicts;
    std::string kept;
    for (const std::string& line : runner::golden::lines_of(verdicts)) {
        if (!line.starts_with("test death::crashes ...") && !line.starts_with("test result:"))
            kept += line + "\n";
    }
    return kept;
}

TEST(RunnerDeathE2eTest, ADeathTestPassesOnlyWhenItEndsItsProcessAsMarked) {
    for (const bool in_child : {false, true}) {
        SCOPED_TRACE(in_child ? "in a child copy per test" : "in the supervised worker");
        const runner::e2e::Env env =
            in_child ? runner::e2e::Env{{"DEATH_IN_CHILD", "1"}} : runner::e2e::Env{};
        const ProgramRun r = run(DEATH_FIXTURE, {"--test-threads", "1"}, env);
        EXPECT_EQ(
            comparable(normalise(verdicts_of(r.out))),
            comparable("test death::aborts ... ok\n"
                       "test death::exits_with_3 ... ok\n"
                       "test death::exits_otherwise ... FAILED\n"
                       "test death::crashes ... ok\n"
                       "test death::crashes_not_aborts ... FAILED\n"
                       "test death::says_why ... ok\n"
                       "test death::in_any_way ... ok\n"
                       "test death::returns ... FAILED\n"
                       "test plain::passes ... ok\n"
                       "test result: FAILED. 6 passed; 3 failed; 0 ignored; 0 measured; 0 filtered "
                       "out; finished in T.TTs\n"))
            << r.out;
        EXPECT_EQ(r.status, 101);
        EXPECT_NE(block_of(r.out, "death::exits_otherwise")
                      .find("note: the test's process exited with status 3; it should have exited "
                            "with status 4"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(block_of(r.out, "death::crashes_not_aborts")
                      .find("; it should have been killed by signal "),
                  std::string::npos)
            << r.out;
        EXPECT_NE(normalise(block_of(r.out, "death::returns"))
                      .find("note: test did not end its process as expected at "
                            "fixtures/runner/death.cpp:L:C"),
                  std::string::npos)
            << r.out;
    }
}

// With several threads the tests beside a death test run again and keep their own verdicts. The
// two that crash are left out: under Wine a second thread's fault while the first's is handled
// starts Wine's debugger, and the worker hangs.
TEST(RunnerDeathE2eTest, TheRunGoesOnAroundDeathTests) {
    const ProgramRun r = run(DEATH_FIXTURE, {"--test-threads", "4", "--skip", "death::crashes"});
    EXPECT_NE(r.out.find("test plain::passes ... ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("test result: FAILED. 5 passed; 2 failed;"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 101);
}

} // namespace
