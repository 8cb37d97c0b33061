// The JUnit document of real runs: the fixture programs of fixtures/runner run with
// `--format junit`, the document compared with the expected files after normalising times, thread
// ids and source positions, and validated by xmllint against the in-tree schema.

#include "runner/core/env_names.h"
#include "runner/report/machine_golden_support.h"
#include "runner/report/xmllint_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace runner {
namespace {

using golden::golden;
using golden::golden_path;
using golden::run_fixture;

// Times of tests and benchmark sums vary. A zero time stays: a run without time reporting
// writes 0, as does a benchmark that measured nothing. With time reporting on, a coarse clock can
// also measure 0, so then every time is replaced.
std::string normalise_junit(std::string text, bool timed = false) {
    text = golden::normalise_panic_sites(std::move(text));
    return golden::replace_all(text, timed ? R"(time="[0-9.]+")" : R"(time="(?!0")[0-9.]+")",
                               R"(time="T")");
}

// The document is one line; with xmllint at hand it must also validate against the schema.
class JunitGolden : public ::testing::Test {
protected:
    testing::Xmllint xml;
};

TEST_F(JunitGolden, RunOfEveryWayATestCanEnd) {
    const auto r = run_fixture(BASIC_FIXTURE, "junit", {"--test-threads", "1", "--show-output"});
    const auto saved = xml.check(r.out);
    EXPECT_GOLDEN(normalise_junit(r.out), golden_path("basic_run.xml"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
    // What a build server reads back from the captured output of a passing test.
    if (saved) {
        EXPECT_EQ(
            xml.xpath_string(
                *saved, "//testcase[@classname='output' and @name='prints_and_passes']/system-out"),
            "to cout 1\nto cerr\nthrough print_out\n");
        EXPECT_EQ(xml.xpath_string(*saved, "//testcase[@name='message_differs']/failure/@message"),
                  "panic did not contain expected string\n"
                  "      panic message: \"index out of range\"\n"
                  " expected substring: \"overflow\"");
    }
}

// In completion order the test cases come in another order, but they are the same elements.
TEST_F(JunitGolden, ManyThreadsWriteTheSameTestCases) {
    const auto test_cases = [](const std::string& document) {
        std::vector<std::string> elements;
        std::string rest = document.substr(0, document.find("<system-out/><system-err/>"));
        for (auto at = rest.find("<testcase "); at != std::string::npos;) {
            const auto next = rest.find("<testcase ", at + 1);
            elements.push_back(rest.substr(at, next == std::string::npos ? next : next - at));
            at = next;
        }
        // Which failure carries the once-per-process backtrace note depends on the order.
        for (std::string& element : elements) {
            const std::string note = "<![CDATA[note: run with `TESTRUN_BACKTRACE=1` environment "
                                     "variable to display a backtrace]]>&#xA;";
            if (const auto at = element.find(note); at != std::string::npos)
                element.erase(at, note.size());
        }
        std::sort(elements.begin(), elements.end());
        return elements;
    };
    const auto r = run_fixture(BASIC_FIXTURE, "junit", {"--show-output"});
    xml.check(r.out);
    const std::string expected = golden("basic_run.xml");
    const std::string document = normalise_junit(r.out);
    EXPECT_EQ(test_cases(document), test_cases(expected));
    EXPECT_EQ(document.substr(0, document.find("<testcase ")),
              expected.substr(0, expected.find("<testcase ")));
    EXPECT_EQ(r.status, 101);
}

// A critical time of 0 ms puts every passing test over its limit; its output is never written.
TEST_F(JunitGolden, TimeLimits) {
    const auto r = run_fixture(BASIC_FIXTURE, "junit",
                               {"--test-threads", "1", "--ensure-time", "checks", "output"},
                               {{runner::env::time_unit, "0,0"}});
    xml.check(r.out);
    EXPECT_GOLDEN(normalise_junit(r.out, true), golden_path("basic_time_limits.xml"));
    EXPECT_EQ(r.status, 101);
}

TEST_F(JunitGolden, BenchmarksUnderBench) {
    const auto r = run_fixture(BENCH_FIXTURE, "junit", {"--bench"});
    xml.check(r.out);
    EXPECT_GOLDEN(normalise_junit(r.out), golden_path("bench_bench.xml"));
    EXPECT_EQ(r.status, 101);
}

TEST_F(JunitGolden, BenchmarksUnderBenchWithTests) {
    const auto r = run_fixture(BENCH_FIXTURE, "junit", {"--bench", "--test"});
    xml.check(r.out);
    EXPECT_GOLDEN(normalise_junit(r.out), golden_path("bench_bench_test.xml"));
    EXPECT_EQ(r.status, 101);
}

// A listing asked for in this format comes in the pretty form.
TEST_F(JunitGolden, ListingIsPretty) {
    const auto r = run_fixture(BENCH_FIXTURE, "junit", {"--list"});
    EXPECT_EQ(r.out, "bench::adds: benchmark\n"
                     "bench::fails: benchmark\n"
                     "bench::never_measures: benchmark\n"
                     "plain::test: test\n"
                     "\n"
                     "1 test, 3 benchmarks\n");
    EXPECT_EQ(r.status, 0);
}

} // namespace
} // namespace runner
