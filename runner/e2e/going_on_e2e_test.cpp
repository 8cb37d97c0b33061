// Checks that go on (expect_*), run as a user runs them: every failed check of a test is in its
// output in order, in the texts of the checks that abort, the test goes on after each and fails at
// its end; in a should-panic test they count as its failure; the same in a child copy per test.

#include "runner/e2e/e2e_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

using runner::e2e::block_of;
using runner::e2e::count;
using runner::e2e::normalise;
using runner::e2e::ProgramRun;
using runner::e2e::run;

std::string going_on_golden(const std::string& name) {
    return std::string(E2E_TESTDATA) + "/" + name;
}

// The source lines of the failure reports in a test's block, in the order they stand.
std::vector<int> reported_lines(const std::string& block) {
    std::vector<int> lines;
    const std::regex site(R"(going_on\.cpp:([0-9]+):[0-9]+:)");
    for (auto it = std::sregex_iterator(block.begin(), block.end(), site);
         it != std::sregex_iterator(); ++it)
        lines.push_back(std::stoi((*it)[1].str()));
    return lines;
}

TEST(RunnerGoingOnE2eTest, EveryFailedCheckIsShownInOrderAndTheTestFailsAtItsEnd) {
    const ProgramRun r = run(GOING_ON_FIXTURE, {"--test-threads", "1"});
    EXPECT_GOLDEN(normalise(r.out), going_on_golden("going_on_run.txt"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);

    // Each report names the line of its own check, in the order the checks ran.
    const std::vector<int> lines = reported_lines(block_of(r.out, "expect::three_fields_differ"));
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_LT(lines[0], lines[1]);
    EXPECT_LT(lines[1], lines[2]);
}

TEST(RunnerGoingOnE2eTest, InAChildCopyPerTestTheVerdictsAreTheSame) {
    const ProgramRun in_process = run(GOING_ON_FIXTURE, {"--test-threads", "1"});
    const ProgramRun in_child =
        run(GOING_ON_FIXTURE, {"--test-threads", "1"}, {{"GOING_ON_IN_CHILD", "1"}});
    const auto verdicts = [](const std::string& out) {
        std::string lines;
        const std::regex verdict(R"(^test expect::.*$)");
        for (auto it = std::sregex_iterator(out.begin(), out.end(), verdict);
             it != std::sregex_iterator(); ++it)
            lines += it->str() + "\n";
        return lines;
    };
    EXPECT_EQ(verdicts(in_child.out), verdicts(in_process.out));
    EXPECT_EQ(in_child.status, 101);
    // The child's reports are on its standard error, every one of them, and it went on after each.
    const std::string block = block_of(in_child.out, "expect::three_fields_differ");
    EXPECT_EQ(count(block, "assertion `left == right` failed"), 3u) << block;
    EXPECT_EQ(count(block, "at the end\n"), 1u) << block;
}

TEST(RunnerGoingOnE2eTest, ABenchmarkWhoseCheckFailsFailsWhenMeasured) {
    const ProgramRun r = run(GOING_ON_FIXTURE, {"--bench", "measures"});
    EXPECT_NE(r.out.find("test expect::measures_and_fails ... FAILED\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("assertion failed: the benchmark's check\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 101);
}

} // namespace
