/*
 * Checks the JUnit format in two ways: write by write against a recording sink, and as a whole
 * document read by xmllint. Most tests hand a list of finished tests to document_of, which plays a
 * run through the format with run() and returns the recorded writes and the success flag. The
 * expected writes are put together by pieces() from the declaration, the suite tag, the test cases
 * and the closing elements. Two tests drive the format by hand, to look at it between events or to
 * make a write fail.
 */
#include "runner/report/console_test_support.h"
#include "runner/report/formats.h"
#include "runner/report/recording_terminal.h"
#include "runner/report/xmllint_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;
using testing::Recording;
using testing::RecordingTerminal;
using testing::report_result;
using testing::test_desc;

// The only write made at the start of a run; everything else waits for the finish.
constexpr const char* declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The last five writes of a run that was not interrupted, one string for each write. An
// interrupted run would have text inside system-err instead of the empty element.
constexpr const char* closing[] = {"<system-out/>", "<system-err/>", "</testsuite>",
                                   "</testsuites>", "\n"};

// Spelled out apart from the format's own code, so that a change to the tag there fails here. The
// space before the closing bracket is part of the expected bytes.
std::string suite_tag(std::size_t failed, std::size_t total, std::size_t ignored) {
    return "<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
           std::to_string(failed) + "\" tests=\"" + std::to_string(total) + "\" skipped=\"" +
           std::to_string(ignored) + "\" >";
}

// One finished test as a case states it. An exec_time left as {} means that no time was measured,
// which the format writes as time="0".
struct Completed {
    TestDescriptor desc;
    TestResult result;
    std::optional<Duration> exec_time;
    std::string output;
};

// A whole run through the format, counted as the run flow counts it; returns the success flag.
bool run(ReportFormatter& format, const std::vector<Completed>& tests, bool show_output = false) {
    // The counters must be complete before on_run_finish, which prints them in the suite tag.
    // During on_result the format reads only show_output from the state.
    RunState state;
    state.show_output = show_output;
    state.total = tests.size();
    format.on_run_start(tests.size(), std::nullopt);
    for (const Completed& test : tests) {
        format.on_test_start(test.desc);
        report_result(format, test.desc, test.result, test.exec_time, test.output, state);
        if (std::holds_alternative<result::Ok>(test.result))
            ++state.passed;
        else if (std::holds_alternative<result::Ignored>(test.result))
            ++state.ignored;
        else if (std::holds_alternative<result::Bench>(test.result))
            ++state.measured;
        else
            ++state.failed;
    }
    // The suite has no time attribute, so this value must leave no trace in the document.
    state.exec_time = 3s;
    return format.on_run_finish(state);
}

// The writes are kept apart so that tests can check where one ends and the next begins; text()
// joins them into the document that xmllint reads.
struct Document {
    std::vector<std::string> pieces;
    bool success;
    std::string text() const {
        std::string all;
        for (const auto& piece : pieces)
            all += piece;
        return all;
    }
};

// The format owns the terminal, so the recording is shared: the test can still read it after
// handing the terminal over. The Terminal pose is used on purpose with the check below, since a
// terminal must not bring colours into the XML.
Document document_of(const std::vector<Completed>& tests, bool show_output = false) {
    auto recording = std::make_shared<Recording>();
    auto format = make_junit_format(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::Terminal));
    const bool success = run(*format, tests, show_output);
    // Only writes: the format neither flushes nor colours.
    for (const auto& piece : recording->pieces)
        EXPECT_EQ(piece.kind, testing::Piece::Kind::Write);
    return {recording->write_texts(), success};
}

// Joins lists of writes end to end, so that an expectation can be given as opening, test cases and
// closing. An empty part adds nothing, as for an ignored test.
std::vector<std::string> pieces(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The closing writes as a vector, the form that pieces() takes.
const std::vector<std::string> closing_pieces(std::begin(closing), std::end(closing));

TEST(JunitFormat, PassingRunIsOneLine) {
    const Document doc = document_of(
        {{test_desc("stream_and_hook_check_deliver_exactly_once"), result::Ok{}, {}, "chatter"}});
    EXPECT_TRUE(doc.success);
    // The test printed "chatter", but it passed and output was not asked for, so the text must not
    // appear. The tag and its end are two writes.
    EXPECT_EQ(doc.pieces, pieces({{declaration, "<testsuites>", suite_tag(0, 1, 0),
                                   "<testcase classname=\"integration\" "
                                   "name=\"stream_and_hook_check_deliver_exactly_once\" time=\"0\"",
                                   "/>"},
                                  closing_pieces}));
}

TEST(JunitFormat, FailingRunCarriesItsOutput) {
    const Document doc = document_of({{test_desc("stream_and_hook_check_deliver_exactly_once"),
                                       result::Failed{},
                                       {},
                                       "first\nsecond\n"}});
    EXPECT_FALSE(doc.success);
    // Each of the two line feeds in "first\nsecond\n" ends a CDATA section and is written as a
    // character reference. The text after the last one is empty, which gives the empty section at
    // the end.
    EXPECT_EQ(doc.pieces,
              pieces({{declaration, "<testsuites>", suite_tag(1, 1, 0),
                       "<testcase classname=\"integration\" "
                       "name=\"stream_and_hook_check_deliver_exactly_once\" time=\"0\">",
                       "<failure type=\"assert\"/>", "<system-out>",
                       "<![CDATA[first]]>&#xA;<![CDATA[second]]>&#xA;<![CDATA[]]>", "</system-out>",
                       "</testcase>"},
                      closing_pieces}));
}

// The pieces between the testsuite start tag and the closing pieces, for one result of each form.
TEST(JunitFormat, EveryResultForm) {
    // The sum and the median differ, so the expected time of 123456.5 shows that the sum is the
    // one written.
    BenchSamples samples;
    samples.summary.sum = 123456.5;
    samples.summary.median = 2469.13;
    // Where a row expects output to be left out, it still supplies some: the time limit, bench and
    // ignored rows even turn show_output on, to show that it makes no difference to them. The
    // times cover whole seconds and fractions down to 1 us, which must come out as 0.000001 and
    // not with an exponent.
    const struct {
        const char* what;
        Completed test;
        bool show_output;
        std::vector<std::string> pieces;
    } cases[] = {
        {"ok, output not asked for",
         {test_desc("t"), result::Ok{}, 51ms, "out"},
         false,
         {"<testcase classname=\"integration\" name=\"t\" time=\"0.051\"", "/>"}},
        {"ok, output shown",
         {test_desc("t"), result::Ok{}, 2s, "out"},
         true,
         {"<testcase classname=\"integration\" name=\"t\" time=\"2\"", "><system-out>",
          "<![CDATA[out]]>", "</system-out>", "</testcase>"}},
        {"ok, empty output shown",
         {test_desc("t"), result::Ok{}, {}, ""},
         true,
         {"<testcase classname=\"integration\" name=\"t\" time=\"0\"", "/>"}},
        {"failed, no output",
         {test_desc("t"), result::Failed{}, 1us, ""},
         false,
         {"<testcase classname=\"integration\" name=\"t\" time=\"0.000001\">",
          "<failure type=\"assert\"/>", "</testcase>"}},
        {"failed with message",
         {test_desc("t"), result::FailedWithMessage{"panic did not contain \"x\""}, {}, "o"},
         false,
         {"<testcase classname=\"integration\" name=\"t\" time=\"0\">",
          "<failure message=\"panic did not contain &quot;x&quot;\" type=\"assert\"/>",
          "<system-out>", "<![CDATA[o]]>", "</system-out>", "</testcase>"}},
        {"failed with a plain message",
         {test_desc("t"), result::FailedWithMessage{"note: expected panic"}, {}, ""},
         false,
         {"<testcase classname=\"integration\" name=\"t\" time=\"0\">",
          "<failure message=\"note: expected panic\" type=\"assert\"/>", "</testcase>"}},
        {"time limit exceeded, output never written",
         {test_desc("t"), result::TimeLimitExceeded{}, 121s, "slow"},
         true,
         {"<testcase classname=\"integration\" name=\"t\" time=\"121\">",
          "<failure type=\"timeout\"/>", "</testcase>"}},
        {"bench",
         {test_desc("sort_10k", TestCategory::Unit), result::Bench{samples}, {}, "x"},
         true,
         {"<testcase classname=\"benchmark::unit\" name=\"sort_10k\" time=\"123456.5\" />"}},
        {"ignored", {test_desc("t"), result::Ignored{}, {}, "x"}, true, {}},
        {"unit test with a path",
         {test_desc("cli::parse::empty", TestCategory::Unit), result::Ok{}, {}, ""},
         false,
         {"<testcase classname=\"cli::parse\" name=\"empty\" time=\"0\"", "/>"}},
        {"names with markup",
         {test_desc("a<b> & \"c\"", TestCategory::Unknown), result::Ok{}, {}, ""},
         false,
         {"<testcase classname=\"unknown\" name=\"a&lt;b&gt; &amp; &quot;c&quot;\" time=\"0\"",
          "/>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Document doc = document_of({c.test}, c.show_output);
        // The expected counts follow from the result's form. A benchmark is neither a failure nor
        // ignored, so its suite tag is that of a pass: 0 failures, 1 test, 0 skipped.
        const bool failed = is_failure(c.test.result);
        const bool ignored = std::holds_alternative<result::Ignored>(c.test.result);
        EXPECT_EQ(doc.success, !failed);
        EXPECT_EQ(doc.pieces, pieces({{declaration, "<testsuites>",
                                       suite_tag(failed ? 1 : 0, 1, ignored ? 1 : 0)},
                                      c.pieces,
                                      closing_pieces}));
    }
}

TEST(JunitFormat, ResultsKeepArrivalOrderAndAreWrittenOnce) {
    auto recording = std::make_shared<Recording>();
    auto format = make_junit_format(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
    RunState state;
    state.total = 3;
    // The format uses neither argument of on_run_start, so the 7 must not show in the output.
    format->on_run_start(3, 7);
    EXPECT_EQ(recording->write_texts(), std::vector<std::string>{declaration});
    // The names are in neither rising nor falling order, so sorting the results in either
    // direction would fail the test.
    for (const char* name : {"z", "a", "m"}) {
        format->on_test_start(test_desc(name));
        // A timeout notice is not a result and must write nothing; the size check after the loop
        // would catch it.
        format->on_timeout(test_desc(name));
        report_result(*format, test_desc(name), result::Ok{}, {}, "", state);
        ++state.passed;
    }
    // Nothing but the declaration until the run finishes.
    EXPECT_EQ(recording->write_texts().size(), 1u);
    EXPECT_TRUE(format->on_run_finish(state));
    EXPECT_EQ(recording->text(), std::string(declaration) + "<testsuites>" + suite_tag(0, 3, 0) +
                                     "<testcase classname=\"integration\" name=\"z\" time=\"0\"/>"
                                     "<testcase classname=\"integration\" name=\"a\" time=\"0\"/>"
                                     "<testcase classname=\"integration\" name=\"m\" time=\"0\"/>"
                                     "<system-out/><system-err/></testsuite></testsuites>\n");

    // The collected results were taken out: a second finish writes no test case.
    const std::size_t before = recording->text().size();
    format->on_run_finish(state);
    EXPECT_EQ(recording->text().substr(before),
              "<testsuites>" + suite_tag(0, 3, 0) +
                  "<system-out/><system-err/></testsuite></testsuites>\n");
}

TEST(JunitFormat, WriteErrorEndsTheSuiteAtOnce) {
    auto recording = std::make_shared<Recording>();
    // Writes are counted from 0: the declaration, the testsuites tag and the suite tag are 0 to 2
    // and succeed, and number 3 fails.
    recording->fail_on_write = 3; // the first test case
    auto format = make_junit_format(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
    RunState state;
    format->on_run_start(1, std::nullopt);
    report_result(*format, test_desc("t"), result::Ok{}, {}, "", state);
    // The sink's exception must come out of on_run_finish, with no closing elements written after
    // the failed piece. The suite tag shows zeros because this test leaves the state's counters
    // untouched.
    EXPECT_THROW(format->on_run_finish(state), std::system_error);
    EXPECT_EQ(recording->write_texts(),
              (std::vector<std::string>{declaration, "<testsuites>", suite_tag(0, 0, 0)}));
}

// --- Checked by a real XML parser -------------------------------------------------------------

class JunitWithXmllint : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below may assume that
        // xmllint is there.
        if (!testing::Xmllint::available())
            GTEST_SKIP() << "no xmllint on this build";
    }

    // Checks the document, validated against the schema, and returns its path.
    std::string validated(const std::string& document) {
        return m_xml.check(document).value_or("");
    }
    std::string xpath_string(const std::string& path, const std::string& expression) {
        return m_xml.xpath_string(path, expression);
    }

private:
    // GoogleTest builds a new fixture object for each test, so no two tests share a checker.
    testing::Xmllint m_xml;
};

TEST_F(JunitWithXmllint, EveryResultFormValidates) {
    BenchSamples samples;
    // Large enough that common number formatting would switch to an exponent; the time read back
    // below must have all 22 digits.
    samples.summary.sum = 1e21;
    const Document doc = document_of(
        {
            {test_desc("ok"), result::Ok{}, 51ms, "shown\n"},
            {test_desc("failed"), result::Failed{}, 2s, "report\n"},
            {test_desc("message"), result::FailedWithMessage{"a <b> & \"c\"\n\td\r"}, {}, ""},
            {test_desc("slow"), result::TimeLimitExceeded{}, 200s, "x"},
            {test_desc("bench", TestCategory::Unit), result::Bench{samples}, {}, ""},
            {test_desc("ignored"), result::Ignored{}, {}, ""},
            {test_desc("src/a.h - doc (line 3)", TestCategory::Doc), result::Ok{}, {}, ""},
            {test_desc("esc\x1b name \xFF", TestCategory::Unknown), result::Ok{}, {}, ""},
        },
        true);
    const std::string path = validated(doc.text());
    // Of the eight results, "failed", "message" and "slow" are failures. The ignored one counts in
    // tests and skipped but has no element, which leaves seven test cases.
    EXPECT_EQ(xpath_string(path, "/testsuites/testsuite/@failures"), "3");
    EXPECT_EQ(xpath_string(path, "/testsuites/testsuite/@tests"), "8");
    EXPECT_EQ(xpath_string(path, "/testsuites/testsuite/@skipped"), "1");
    EXPECT_EQ(xpath_string(path, "count(//testcase)"), "7");
    // An XML parser turns raw line feeds and tabs in an attribute into spaces, so reading them
    // back intact shows that they were written as character references.
    EXPECT_EQ(xpath_string(path, "//testcase[@name='message']/failure/@message"),
              "a <b> & \"c\"\n\td\r");
    EXPECT_EQ(xpath_string(path, "//testcase[@name='bench']/@time"), "1000000000000000000000");
    // The doc test's name is split at " - ": the part before it becomes the class and the part
    // after it the name.
    EXPECT_EQ(xpath_string(path, "//testcase[@classname='src/a.h']/@name"), "doc (line 3)");
    // XML 1.0 does not allow the byte 0x1B even as a reference, so it is shown as the symbol
    // U+241B. The byte 0xFF is not valid UTF-8 and becomes U+FFFD.
    EXPECT_EQ(xpath_string(path, "//testcase[@classname='unknown']/@name"),
              "esc\xE2\x90\x9B name \xEF\xBF\xBD");
}

TEST_F(JunitWithXmllint, CapturedOutputReadsBackExactly) {
    // These are texts that a careless CDATA writer would damage: "]]>" ends a section early, a
    // parser turns a raw carriage return into a line feed, and markup or a nested CDATA start must
    // stay plain text.
    const std::string outputs[] = {
        "plain",
        "\n",
        "two\nlines\n",
        "\n\nblank lines\n\n\nbetween\n",
        "ends with ]]> and ]]]> and ]]>]]>",
        "<?xml version=\"1.0\"?><?pi?>",
        "windows\r\nline\rends\r\r\n",
        "<![CDATA[\n",
        "markup <a href=\"x\">&amp;</a> stays text",
        "tab\tand caf\xC3\xA9 \xF0\x9F\x98\x80",
    };
    for (const std::string& output : outputs) {
        SCOPED_TRACE(output);
        // A failed result is used because its output is written without show_output.
        const Document doc = document_of({{test_desc("t"), result::Failed{}, {}, output}});
        const std::string path = validated(doc.text());
        // The path goes through testcase, so it does not pick the suite's own empty system-out.
        // The string value joins the CDATA sections and the references between them back into one
        // text.
        EXPECT_EQ(xpath_string(path, "//testcase/system-out"), output);
    }
}

} // namespace
} // namespace runner
