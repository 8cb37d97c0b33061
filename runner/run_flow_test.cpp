/*
 * Feeds hand-made events to handle_event and compares what comes out: the formatter calls, the
 * counts and lists in RunState, and the lines of a real log file in a temporary directory.
 * RecordingFormatter turns calls into strings, and small helpers build descriptors, outcomes and
 * samples, so no test body runs for these checks. One more test goes through run_static_tests with
 * a table it must turn down and reads the message from a capture buffer.
 */
#include "runner/run_flow.h"

#include "platform/file.h"
#include "platform/temp_dir.h"
#include "runner/core/capture.h"
#include "runner/core/error_text.h"
#include "runner/core/kept_for_run_test.h"
#include "runner/entry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;

// Records the formatter calls, with the counts the run state had when each result arrived.
class RecordingFormatter final : public ReportFormatter {
public:
    // One string per call, in order of arrival, so a single comparison checks both the content and
    // the order.
    std::vector<std::string> calls;

    // handle_event does not reach the discovery calls or on_run_finish; they are here to complete
    // the interface.
    void on_discovery_start() override { calls.push_back("discovery_start"); }
    void on_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        calls.push_back("discovered " + std::string(desc.name.text()) + " " + std::string(kind));
    }
    void on_discovery_finish(const DiscoveryState&) override { calls.push_back("discovery_end"); }
    void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        calls.push_back("run_start " + std::to_string(count) + " " +
                        (seed ? std::to_string(*seed) : "none"));
    }
    void on_test_start(const TestDescriptor& desc) override {
        calls.push_back("start " + std::string(desc.name.text()));
    }
    void on_timeout(const TestDescriptor& desc) override {
        calls.push_back("timeout " + std::string(desc.name.text()));
    }
    void on_result(const TestDescriptor& desc, const TestResult&, std::optional<Duration>,
                   CapturedOutput& stdout_bytes, const RunState& state) override {
        // finished() is read at the moment of the call, which is what shows that a result is
        // reported before it is counted.
        calls.push_back("result " + std::string(desc.name.text()) + " [" +
                        stdout_bytes.to_string() + "] finished " +
                        std::to_string(state.finished()));
    }
    bool on_run_finish(RunState& state) override { return state.failed == 0; }
};

// The other fields keep their defaults. With no ignore_message set, an ignored test is logged as
// plain "ignored".
TestDescriptor named(const char* name) {
    TestDescriptor desc;
    desc.name = TestName::borrowed(name);
    return desc;
}

// Without a time the outcome carries none, and its log line ends with the name.
event::TestCompleted completed(const char* name, TestResult result, std::string output = {},
                               std::optional<Duration> time = {}) {
    return {
        TestOutcome{0, named(name), std::move(result), time, CapturedOutput(std::move(output))}};
}

BenchSamples samples(double median, double min, double max) {
    // Median, min and max are enough: the metric is made from them, and the log line expected
    // below shows just the median and the spread.
    BenchSamples s;
    s.summary.median = median;
    s.summary.min = min;
    s.summary.max = max;
    return s;
}

// Binary mode keeps line ends as they were written, so the comparison sees the exact bytes of the
// log.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(HandleEventTest, ReportsThenCountsEachOutcome) {
    RecordingFormatter formatter;
    RunState state;
    state.show_output = true;
    // Leaves no trace in `calls`; only the count in the state shows that it arrived.
    handle_event(event::TestsFilteredOut{3}, state, formatter);
    handle_event(event::RunPlanned{6, 42}, state, formatter);
    handle_event(event::TestStarting{named("a")}, state, formatter);
    handle_event(event::TestTimedOut{named("a")}, state, formatter);
    handle_event(completed("a", result::Ok{}, "out a"), state, formatter);
    handle_event(completed("b", result::Failed{}, "out b"), state, formatter);
    handle_event(completed("c", result::FailedWithMessage{"why"}, "out c\n"), state, formatter);
    handle_event(completed("d", result::Ignored{}), state, formatter);
    handle_event(completed("e", result::Bench{samples(250, 200, 300)}), state, formatter);
    handle_event(completed("f", result::TimeLimitExceeded{}, "out f"), state, formatter);

    // Each result sees the count before its own: "a" finds 0 finished and "f" finds 5. The output
    // of "c" has no note yet, because the note is appended while counting.
    EXPECT_EQ(formatter.calls, (std::vector<std::string>{
                                   "run_start 6 42", "start a", "timeout a",
                                   "result a [out a] finished 0", "result b [out b] finished 1",
                                   "result c [out c\n] finished 2", "result d [] finished 3",
                                   "result e [] finished 4", "result f [out f] finished 5"}));
    EXPECT_EQ(state.filtered_out, 3u);
    EXPECT_EQ(state.total, 6u);
    EXPECT_EQ(state.passed, 1u);
    // The three are "b", "c" and the timed-out "f", though the last is kept in time_failures.
    EXPECT_EQ(state.failed, 3u);
    EXPECT_EQ(state.ignored, 1u);
    EXPECT_EQ(state.measured, 1u);
    EXPECT_EQ(state.finished(), state.total);

    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Flattens a list to name and output text, so that a mismatch in either fails the comparison.
    const auto pairs = [](const std::vector<DescriptorOutput>& list) {
        Pairs out;
        for (const auto& [desc, output] : list)
            out.emplace_back(desc.name.text(), output.to_string());
        return out;
    };
    EXPECT_EQ(pairs(state.successes), (Pairs{{"a", "out a"}}));
    // The failure with a message now carries its note, unlike the output the formatter saw.
    EXPECT_EQ(pairs(state.failures), (Pairs{{"b", "out b"}, {"c", "out c\nnote: why"}}));
    EXPECT_EQ(pairs(state.ignored_tests), (Pairs{{"d", ""}}));
    EXPECT_EQ(pairs(state.time_failures), (Pairs{{"f", "out f"}}));
    ASSERT_EQ(state.metrics.count("e"), 1u);
    EXPECT_EQ(state.metrics.at("e").value, 250);
    // The noise is max minus min: 300 - 200.
    EXPECT_EQ(state.metrics.at("e").noise, 100);
}

// Only a report that shows output reads the passing tests back; without it they are counted, not
// kept, and their captured output is dropped.
TEST(HandleEventTest, KeepsPassingTestsOnlyToShowTheirOutput) {
    for (const bool show_output : {false, true}) {
        RecordingFormatter formatter;
        RunState state;
        state.show_output = show_output;
        handle_event(completed("a", result::Ok{}, "out a"), state, formatter);
        EXPECT_EQ(state.passed, 1u);
        EXPECT_EQ(state.successes.size(), show_output ? 1u : 0u);
    }
}

TEST(HandleEventTest, WritesOneLogLinePerCompletedTest) {
    const platform::TempDir dir = platform::TempDir::create("run_flow_test");
    const std::string path = dir.path() + "/run.log";
    RecordingFormatter formatter;
    RunState state;
    state.log_file = open_log_file(path);
    TestDescriptor with_reason = named("skipped with reason");
    // Set by hand because the result::Ignored alternative carries no reason.
    with_reason.ignore_message = "not today";
    // The plan reaches the formatter but writes no log line, so seven completed tests make seven
    // lines.
    handle_event(event::RunPlanned{7, std::nullopt}, state, formatter);
    handle_event(completed("passes", result::Ok{}, "", 51ms), state, formatter);
    handle_event(completed("fails", result::Failed{}), state, formatter);
    handle_event(completed("says why", result::FailedWithMessage{"the reason"}), state, formatter);
    handle_event(completed("skipped", result::Ignored{}), state, formatter);
    handle_event(event::TestCompleted{TestOutcome{0, with_reason, result::Ignored{}, {}, {}}},
                 state, formatter);
    handle_event(completed("measured", result::Bench{samples(1234567.891, 0, 12)}), state,
                 formatter);
    handle_event(completed("slow", result::TimeLimitExceeded{}, "", 2070ms), state, formatter);
    // The text appears at `path` with the commit; read before it, the file would not be there yet.
    state.log_file->commit();
    state.log_file.reset();

    // A line is verdict, name, then time if there is one, so "the reason" comes before "says why".
    // The benchmark's 1234567.891 is shown with two decimals, and its spread is 12 - 0. Its
    // leading blanks come from format_summary.
    EXPECT_EQ(read_file(platform::u8path(path)), "ok passes <0.051s>\n"
                                                 "failed fails\n"
                                                 "failed: the reason says why\n"
                                                 "ignored skipped\n"
                                                 "ignored: not today skipped with reason\n"
                                                 "  1,234,567.89 ns/iter (+/- 12.00) measured\n"
                                                 "failed (time limit exceeded) slow <2.070s>\n");
}

TEST(HandleEventTest, ALogFileThatCannotBeCreatedIsAnIoError) {
    const platform::TempDir dir = platform::TempDir::create("run_flow_test");
    try {
        // The directory "missing" does not exist, so the error comes on opening, before a run
        // would start its tests.
        open_log_file(dir.path() + "/missing/run.log");
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        // Compared with the portable condition, because the code's own number depends on the
        // platform.
        EXPECT_TRUE(error.code() == std::errc::no_such_file_or_directory);
        const std::string text = debug_rendering(error);
        // Finding the text at position 0 makes this a prefix check; the number after "code: " is
        // left open.
        EXPECT_EQ(text.rfind("{ context: \"create log file\", kind: no_such_file_or_directory, "
                             "code: ",
                             0),
                  0u)
            << text;
    }
}

TEST(StaticEntryTest, OnlyStaticKindsMayStandInTheStaticTable) {
    TestEntry dynamic;
    dynamic.desc.name = TestName::fixed("dynamic");
    // A body made at run time from a lambda, the kind that a static table must not hold.
    dynamic.fn = testing::kept_test([] { return TestReturn(); });
    const TestEntry* const table[] = {&dynamic};
    // argv takes pointers to writable characters, so the name is an array and not a literal; the
    // null ends the list as for main.
    char program[] = "program";
    char* argv[] = {program, nullptr};

    auto buffer = std::make_shared<CaptureBuffer>(); // the report lands here, not on the console
    const CaptureRef previous = set_capture_sink(buffer);
    const int status = run_static_tests(1, argv, table);
    // The earlier sink returns before the checks, so a failed check cannot leave the buffer in
    // place for later tests.
    set_capture_sink(previous);
    // The refusal comes back as a status, so the test goes on and can read the message.
    EXPECT_EQ(status, 101);
    // The search starts at the colon that ends the line before; what precedes it is not compared.
    EXPECT_NE(buffer->copy().find(":\nnon-static tests passed to run_static_tests\n"),
              std::string::npos)
        << buffer->copy();
}

} // namespace
} // namespace runner
