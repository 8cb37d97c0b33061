/*
 * Turns the events of a test run into one JUnit XML document. The XML declaration is written as
 * the run starts, but results are only stored as they arrive, because the suite's start tag
 * carries counts that are final only at the end. on_run_finish then writes that tag, a test case
 * for each stored result that was not ignored, in arrival order, and the closing elements.
 * on_run_stopped does the same for a run cut short, unless finishing has already begun.
 */
#include "runner/report/formats.h"
#include "runner/report/formatter.h"
#include "runner/report/junit_names.h"
#include "runner/report/number_text.h"
#include "runner/report/xml_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace runner {

namespace {

struct CollectedResult {
    TestDescriptor descriptor;
    TestResult result;
    Duration duration;
    CapturedOutput stdout_bytes; // only what the suite will show
};

// Collects every result and writes the whole suite, on one line, when the run finishes. Each piece
// goes to the sink as soon as it is made; none holds a line feed.
class JunitFormat final : public ReportFormatter {
public:
    explicit JunitFormat(std::unique_ptr<OutputSink> out) : m_out(std::move(out)) {}

    // A listing in this format is reported in the pretty form; these are never called.
    void on_discovery_start() override {}
    void on_test_discovered(const TestDescriptor&, std::string_view) override {}
    void on_discovery_finish(const DiscoveryState&) override {}

    void on_run_start(std::size_t, std::optional<std::uint64_t>) override {
        write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    }

    void on_test_start(const TestDescriptor&) override {}
    void on_timeout(const TestDescriptor&) override {}

    void on_result(const TestDescriptor& desc, const TestResult& result,
                   std::optional<Duration> exec_time, CapturedOutput& stdout_bytes,
                   const RunState& state) override {
        // Kept for the suite only where it shows: with every failure but a time limit's, and with
        // a pass under --show-output.
        const bool shown = std::holds_alternative<result::Failed>(result) ||
                           std::holds_alternative<result::FailedWithMessage>(result) ||
                           (std::holds_alternative<result::Ok>(result) && state.show_output);
        // A result without a measured time is stored as zero and comes out as time="0". Output
        // that will not show is replaced by an empty object, so it is not held until the end of
        // the run.
        m_results.push_back({desc, result, exec_time.value_or(Duration::zero()),
                             shown ? std::move(stdout_bytes) : CapturedOutput()});
        // Leaves the caller an empty object either way: after the move its content is unspecified,
        // and without the move it would still hold the output.
        stdout_bytes = CapturedOutput();
    }

    void on_run_stopped(RunState& state) override {
        // on_run_finish sets the flag before its first write, so if a failing sink made it throw
        // halfway, no second suite is started after the broken one.
        if (!m_finished)
            on_run_finish(state);
    }

    bool on_run_finish(RunState& state) override {
        m_finished = true;
        write("<testsuites>");
        write("<testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
              std::to_string(state.failed) + "\" tests=\"" + std::to_string(state.total) +
              "\" skipped=\"" + std::to_string(state.ignored) + "\" >");
        std::vector<CollectedResult> results = std::exchange(m_results, {});
        for (CollectedResult& collected : results) {
            write_test_case(collected, state.show_output);
            collected.stdout_bytes = CapturedOutput(); // written: its file can go
        }
        write("<system-out/>");
        if (state.interrupted) {
            write("<system-err>");
            // The message takes the same path as captured output, so its line feed is escaped too.
            // The temporary lives until write_cdata returns.
            write_cdata(CapturedOutput("the run was interrupted (signal " +
                                       std::to_string(*state.interrupted) +
                                       "): the tests it was running and those after have no "
                                       "verdict\n"));
            write("</system-err>");
        } else {
            write("<system-err/>");
        }
        write("</testsuite>");
        write("</testsuites>");
        write("\n");
        return state.failed == 0;
    }

private:
    void write(std::string_view piece) { m_out->write(piece); }

    // Uses a new encoder for each output and passes on its pieces as they come. Line feeds leave
    // the encoder as character references between CDATA sections, which keeps the document on one
    // line.
    void write_cdata(const CapturedOutput& output) {
        XmlCdataEncoder encoder;
        write_captured_text(output, encoder, [&](std::string_view piece) { write(piece); });
    }

    void write_test_case(const CollectedResult& collected, bool show_output) {
        const JunitNames names = junit_names(collected.descriptor);
        const std::string class_name = xml_attribute_value(names.class_name);
        const std::string test_name = xml_attribute_value(names.test_name);
        const TestResult& result = collected.result;

        if (const auto* bench = std::get_if<result::Bench>(&result)) {
            // The time of a benchmark is the sum of its samples, with no conversion to seconds: a
            // sum of 123456.5 gives time="123456.5". The stored duration is not used.
            write("<testcase classname=\"benchmark::" + class_name + "\" name=\"" + test_name +
                  "\" time=\"" + number_text(bench->samples.summary.sum) + "\" />");
            return;
        }
        // An ignored test gets no element; it shows only in the suite's counts.
        if (std::holds_alternative<result::Ignored>(result))
            return;

        // The tag is left open because a pass without output closes it as an empty element, while
        // the other forms add children. A duration of 51 ms gives time="0.051".
        const std::string open_tag = "<testcase classname=\"" + class_name + "\" name=\"" +
                                     test_name + "\" time=\"" +
                                     number_text(duration_seconds(collected.duration)) + "\"";
        if (std::holds_alternative<result::Ok>(result)) {
            write(open_tag);
            if (show_output && !collected.stdout_bytes.empty()) {
                write("><system-out>");
                write_cdata(collected.stdout_bytes);
                write("</system-out>");
                write("</testcase>");
            } else {
                write("/>");
            }
            return;
        }

        write(open_tag + ">");
        // Returns before the output is looked at, so a test over its time limit shows none, even
        // under show_output.
        if (std::holds_alternative<result::TimeLimitExceeded>(result)) {
            write("<failure type=\"timeout\"/>");
            write("</testcase>");
            return;
        }
        if (const auto* failed = std::get_if<result::FailedWithMessage>(&result))
            write("<failure message=\"" + xml_attribute_value(failed->message) +
                  "\" type=\"assert\"/>");
        else
            write("<failure type=\"assert\"/>");
        if (!collected.stdout_bytes.empty()) {
            write("<system-out>");
            write_cdata(collected.stdout_bytes);
            write("</system-out>");
        }
        write("</testcase>");
    }

    std::unique_ptr<OutputSink> m_out;
    std::vector<CollectedResult> m_results;
    bool m_finished = false;
};

} // namespace

std::unique_ptr<ReportFormatter> make_junit_format(std::unique_ptr<OutputSink> out) {
    return std::make_unique<JunitFormat>(std::move(out));
}

} // namespace runner
