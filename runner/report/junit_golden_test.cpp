// The JUnit document of real runs: the fixture programs of fixtures/runner run with
// `--format junit`, the document compared with the expected files after normalising times, thread
// ids and source positions, and validated by xmllint against the in-tree schema.

#include "runner/report/machine_golden_support.h"

#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#ifndef XMLLINT_PATH
#define XMLLINT_PATH ""
#endif
#ifndef JUNIT_XSD_PATH
#define JUNIT_XSD_PATH ""
#endif

namespace runner {
namespace {

using golden::golden;
using golden::run_fixture;

// Times of tests and benchmark sums vary. A zero time stays: a run without time reporting
// writes 0, as does a benchmark that measured nothing. With time reporting on, a coarse clock can
// also measure 0, so then every time is replaced.
std::string normalise(std::string text, bool timed = false) {
    text = golden::normalise_common(std::move(text));
    return golden::replace_all(text, timed ? R"(time="[0-9.]+")" : R"(time="(?!0")[0-9.]+")",
                               R"(time="T")");
}

class JunitGolden : public ::testing::Test {
protected:
    // The document is one line; with xmllint at hand it must also validate against the schema.
    void expect_valid(const std::string& document) {
        ASSERT_FALSE(document.empty());
        EXPECT_EQ(document.find('\n'), document.size() - 1) << "not one line";
        EXPECT_EQ(document.find('\r'), std::string::npos);
        if (std::string(XMLLINT_PATH).empty())
            return;
        const auto result = xmllint({"--noout", "--schema", JUNIT_XSD_PATH, save(document)});
        EXPECT_EQ(result.exit_code, 0) << result.err << document;
    }

    // The text of an XPath expression over the document, as xmllint reads it; nothing without
    // xmllint.
    std::optional<std::string> xpath_string(const std::string& document,
                                            const std::string& expression) {
        if (std::string(XMLLINT_PATH).empty())
            return std::nullopt;
        const auto result = xmllint({"--xpath", "string(" + expression + ")", save(document)});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string text = result.out;
        if (!text.empty() && text.back() == '\n') // xmllint's own line end
            text.pop_back();
        return text;
    }

private:
    static platform::ChildOutput xmllint(std::vector<std::string> args) {
        platform::ProcessSpec spec;
        spec.program = XMLLINT_PATH;
        spec.args = std::move(args);
        spec.stdin_mode = platform::StdioMode::Null;
        spec.stdout_mode = platform::StdioMode::Pipe;
        spec.stderr_mode = platform::StdioMode::Pipe;
        return platform::ChildProcess::start(spec).collect();
    }

    std::string save(const std::string& document) {
        const std::string path = m_dir.path() + "/report" + std::to_string(m_files++) + ".xml";
        std::ofstream(path, std::ios::binary) << document;
        return path;
    }

    platform::TempDir m_dir = platform::TempDir::create("junit_golden_test");
    int m_files = 0;
};

TEST_F(JunitGolden, RunOfEveryWayATestCanEnd) {
    const auto r = run_fixture(BASIC_FIXTURE, "junit", {"--test-threads", "1", "--show-output"});
    expect_valid(r.out);
    EXPECT_EQ(normalise(r.out), golden("basic_run.xml"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
    // What a build server reads back from the captured output of a passing test.
    if (const auto text = xpath_string(
            r.out, "//testcase[@classname='output' and @name='prints_and_passes']/system-out")) {
        EXPECT_EQ(*text, "to cout 1\nto cerr\nthrough print_out\n");
    }
    if (const auto text =
            xpath_string(r.out, "//testcase[@name='message_differs']/failure/@message")) {
        EXPECT_EQ(*text, "panic did not contain expected string\n"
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
    expect_valid(r.out);
    const std::string expected = golden("basic_run.xml");
    const std::string document = normalise(r.out);
    EXPECT_EQ(test_cases(document), test_cases(expected));
    EXPECT_EQ(document.substr(0, document.find("<testcase ")),
              expected.substr(0, expected.find("<testcase ")));
    EXPECT_EQ(r.status, 101);
}

// A critical time of 0 ms puts every passing test over its limit; its output is never written.
TEST_F(JunitGolden, TimeLimits) {
    const auto r = run_fixture(BASIC_FIXTURE, "junit",
                               {"--test-threads", "1", "--ensure-time", "checks", "output"},
                               {{"TESTRUN_TIME_UNIT", "0,0"}});
    expect_valid(r.out);
    EXPECT_EQ(normalise(r.out, true), golden("basic_time_limits.xml"));
    EXPECT_EQ(r.status, 101);
}

TEST_F(JunitGolden, BenchmarksUnderBench) {
    const auto r = run_fixture(BENCH_FIXTURE, "junit", {"--bench"});
    expect_valid(r.out);
    EXPECT_EQ(normalise(r.out), golden("bench_bench.xml"));
    EXPECT_EQ(r.status, 101);
}

TEST_F(JunitGolden, BenchmarksUnderBenchWithTests) {
    const auto r = run_fixture(BENCH_FIXTURE, "junit", {"--bench", "--test"});
    expect_valid(r.out);
    EXPECT_EQ(normalise(r.out), golden("bench_bench_test.xml"));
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
