/*
 * Tests the JSON report format against a recording sink. The tests drive the formatter's callbacks
 * directly, then look at what the shared Recording holds: first the exact bytes of a line, then
 * the values that nlohmann::json reads back from lines with awkward names and invalid UTF-8. The
 * formatter owns its RecordingTerminal, while the test keeps the Recording through a shared_ptr
 * and so can still read it. The last test makes a write fail and expects the exception to reach
 * the caller.
 */
#include "runner/core/panic.h"
#include "runner/report/console_test_support.h"
#include "runner/report/formats.h"
#include "runner/report/recording_terminal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;
using testing::Piece;
using testing::Recording;
using testing::RecordingTerminal;
using testing::report_result;
using testing::test_desc;

// Fills the four sample fields that the bench event reads. They are set independently of one
// another, so a case may pass a median that lies outside min and max.
BenchSamples bench_samples(double median, double min, double max, std::size_t mb_s) {
    BenchSamples samples;
    samples.summary.median = median;
    samples.summary.min = min;
    samples.summary.max = max;
    samples.mb_s = mb_s;
    return samples;
}

// what labels a failure, call drives one event and may first adjust the state, and line is the
// expected text without its final line feed, which the loop adds.
struct Case {
    const char* what;
    std::function<void(ReportFormatter&, RunState&)> call;
    const char* line;
};

// Every operation writes its line in one write, and nothing else: no flush, no colour.
TEST(JsonFormat, EachOperationWritesItsExactLine) {
    // The lambdas below hold these descriptors by reference, so they have to be declared before
    // the table and stay alive until its loop ends.
    const TestDescriptor plain = test_desc("plain");
    TestDescriptor ignored_with_message = test_desc("skipped");
    ignored_with_message.ignore = true;
    ignored_with_message.ignore_message = "not on Tuesdays";

    const Case cases[] = {
        {"run start", [](auto& f, auto&) { f.on_run_start(3, std::nullopt); },
         R"({ "type": "suite", "event": "started", "test_count": 3 })"},
        {"run start with seed", [](auto& f, auto&) { f.on_run_start(1, 18446744073709551615u); },
         R"({ "type": "suite", "event": "started", "test_count": 1, "shuffle_seed": 18446744073709551615 })"},
        {"test start", [&](auto& f, auto&) { f.on_test_start(plain); },
         R"({ "type": "test", "event": "started", "name": "plain" })"},
        {"timeout", [&](auto& f, auto&) { f.on_timeout(plain); },
         R"({ "type": "test", "event": "timeout", "name": "plain" })"},
        {"ok, output hidden",
         [&](auto& f, auto& s) { report_result(f, plain, result::Ok{}, 2s, "printed\n", s); },
         R"({ "type": "test", "name": "plain", "event": "ok", "exec_time": 2 })"},
        {"ok, output shown",
         [&](auto& f, auto& s) {
             // The flag brings the output of a passing test into the line; in the case before,
             // which leaves it unset, the output is dropped.
             s.show_output = true;
             report_result(f, plain, result::Ok{}, std::nullopt, "printed\n", s);
         },
         R"({ "type": "test", "name": "plain", "event": "ok", "stdout": "printed\n" })"},
        {"ok, empty output shown",
         [&](auto& f, auto& s) {
             // Showing is on, but empty output adds no member, not even an empty string.
             s.show_output = true;
             report_result(f, plain, result::Ok{}, std::nullopt, "", s);
         },
         R"({ "type": "test", "name": "plain", "event": "ok" })"},
        {"failed without output",
         [&](auto& f, auto& s) { report_result(f, plain, result::Failed{}, 51ms, "", s); },
         R"({ "type": "test", "name": "plain", "event": "failed", "exec_time": 0.051 })"},
        {"failed with invalid UTF-8 output",
         [&](auto& f, auto& s) { report_result(f, plain, result::Failed{}, 1us, "bad \xFF\n", s); },
         "{ \"type\": \"test\", \"name\": \"plain\", \"event\": \"failed\", \"exec_time\": "
         "0.000001, \"stdout\": \"bad \xEF\xBF\xBD\\n\" }"},
        {"failed with message",
         [&](auto& f, auto& s) {
             // A failure prints its output with show_output unset, and stdout comes before
             // message. The quotes in the message must come out escaped in the line.
             report_result(f, plain, result::FailedWithMessage{"panic did not contain \"x\""},
                           std::nullopt, "out", s);
         },
         R"({ "type": "test", "name": "plain", "event": "failed", "stdout": "out", "message": "panic did not contain \"x\"" })"},
        {"ignored without message",
         [&](auto& f, auto& s) { report_result(f, plain, result::Ignored{}, std::nullopt, "", s); },
         R"({ "type": "test", "name": "plain", "event": "ignored" })"},
        {"ignored with message",
         [&](auto& f, auto& s) {
             report_result(f, ignored_with_message, result::Ignored{}, std::nullopt, "", s);
         },
         R"({ "type": "test", "name": "skipped", "event": "ignored", "message": "not on Tuesdays" })"},
        {"time limit exceeded",
         [&](auto& f, auto& s) {
             // 121s is written as 121, with no decimal point. The event stays the word failed, and
             // the reason member tells a time limit from other failures.
             report_result(f, plain, result::TimeLimitExceeded{}, 121s, "slow\n", s);
         },
         R"({ "type": "test", "name": "plain", "event": "failed", "exec_time": 121, "stdout": "slow\n", "reason": "time limit exceeded" })"},
        {"bench without throughput",
         [&](auto& f, auto& s) {
             // The deviation is max minus min, 112.5 - 100 = 12.5. The throughput of 0 leaves
             // mib_per_second out, and the output text passed here must not appear, as a bench
             // event has no stdout member.
             report_result(f, plain, result::Bench{bench_samples(1234567.891, 100, 112.5, 0)},
                           std::nullopt, "ignored output", s);
         },
         R"({ "type": "bench", "name": "plain", "median": 1234567.891, "deviation": 12.5 })"},
        {"bench with throughput",
         [&](auto& f, auto& s) {
             report_result(f, plain, result::Bench{bench_samples(500, 0, 0, 2000)}, std::nullopt,
                           "", s);
         },
         R"({ "type": "bench", "name": "plain", "median": 500, "deviation": 0, "mib_per_second": 2000 })"},
        {"run finish ok",
         [](auto& f, auto& s) {
             // The counts set here differ from one another, so two members swapped by mistake
             // would change the line.
             s.passed = 2;
             s.ignored = 1;
             s.measured = 4;
             s.filtered_out = 5;
             s.exec_time = 2070ms;
             EXPECT_TRUE(f.on_run_finish(s));
         },
         R"({ "type": "suite", "event": "ok", "passed": 2, "failed": 0, "ignored": 1, "measured": 4, "filtered_out": 5, "exec_time": 2.07 })"},
        {"run finish failed, no time",
         [](auto& f, auto& s) {
             // One failure is enough to turn both the event word and the returned flag, and the
             // unset exec_time leaves its member out.
             s.failed = 1;
             EXPECT_FALSE(f.on_run_finish(s));
         },
         R"({ "type": "suite", "event": "failed", "passed": 0, "failed": 1, "ignored": 0, "measured": 0, "filtered_out": 0 })"},
        {"discovery start", [](auto& f, auto&) { f.on_discovery_start(); },
         R"({ "type": "suite", "event": "discovery" })"},
        {"discovered test",
         [&](auto& f, auto&) {
             TestDescriptor desc = test_desc("stream_and_hook_check_deliver_exactly_once");
             // The C++ literal holds one backslash; the two in the raw expected string are its
             // JSON escape.
             desc.source_path = "tests\\stream_hook_race.cpp";
             desc.start_line = 117;
             desc.start_col = 4;
             desc.end_line = 117;
             desc.end_col = 46;
             f.on_test_discovered(desc, "test");
         },
         R"({ "type": "test", "event": "discovered", "name": "stream_and_hook_check_deliver_exactly_once", "ignore": false, "ignore_message": "", "source_path": "tests\\stream_hook_race.cpp", "start_line": 117, "start_col": 4, "end_line": 117, "end_col": 46 })"},
        {"discovered ignored benchmark",
         [&](auto& f, auto&) { f.on_test_discovered(ignored_with_message, "benchmark"); },
         R"({ "type": "benchmark", "event": "discovered", "name": "skipped", "ignore": true, "ignore_message": "not on Tuesdays", "source_path": "", "start_line": 0, "start_col": 0, "end_line": 0, "end_col": 0 })"},
        {"discovery finish",
         [](auto& f, auto&) {
             // The total is 3 + 2 = 5: ignored entries are not added to it.
             DiscoveryState state;
             state.tests = 3;
             state.benchmarks = 2;
             state.ignored = 1;
             f.on_discovery_finish(state);
         },
         R"({ "type": "suite", "event": "completed", "tests": 3, "benchmarks": 2, "total": 5, "ignored": 1 })"},
        {"discovery of nothing", [](auto& f, auto&) { f.on_discovery_finish(DiscoveryState{}); },
         R"({ "type": "suite", "event": "completed", "tests": 0, "benchmarks": 0, "total": 0, "ignored": 0 })"},
    };

    // A fresh recording, format and state for each case keep counters and flags set by one lambda
    // out of the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto recording = std::make_shared<Recording>();
        // Posing as a terminal: the format must still write no colour.
        auto format = make_json_format(
            std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::Terminal));
        RunState state;
        c.call(*format, state);
        // Comparing the whole list of pieces, and not the joined text, is what catches a line
        // split over two writes or a stray flush.
        EXPECT_EQ(recording->pieces,
                  testing::Pieces{testing::write_piece(std::string(c.line) + "\n")});
        // A consumer with a real parser sees a flat object.
        const auto value = nlohmann::json::parse(recording->text());
        EXPECT_TRUE(value.is_object());
        for (const auto& member : value.items())
            EXPECT_FALSE(member.value().is_structured()) << member.key();
    }
}

TEST(JsonFormat, NamesReadBackThroughAJsonParser) {
    const std::string names[] = {
        "quote\"d",
        "back\\slash",
        "tab\there",
        "esc\x1b[0m",
        "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        "path/with/slashes",
        std::string("nul\0byte", 8),
        "del\x7f",
    };
    for (const std::string& name : names) {
        auto recording = std::make_shared<Recording>();
        auto format = make_json_format(
            std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
        RunState state;
        TestDescriptor desc = test_desc(name);
        desc.source_path = testing::kept_text("dir\\" + name);
        format->on_test_start(desc);
        // The same string goes in as name, message and output, so it passes through both
        // JsonLine::text and the encoder used for captured output.
        report_result(*format, desc, result::FailedWithMessage{name}, 3ms, name, state);
        format->on_test_discovered(desc, "test");

        const auto writes = recording->write_texts();
        // This assertion ends the test on a mismatch, since the indexes below would run past the
        // end of a shorter list.
        ASSERT_EQ(writes.size(), 3u);
        const auto started = nlohmann::json::parse(writes[0]);
        const auto finished = nlohmann::json::parse(writes[1]);
        const auto discovered = nlohmann::json::parse(writes[2]);
        EXPECT_EQ(started["name"].get<std::string>(), name);
        EXPECT_EQ(finished["name"].get<std::string>(), name);
        EXPECT_EQ(finished["message"].get<std::string>(), name);
        EXPECT_EQ(finished["stdout"].get<std::string>(), name);
        EXPECT_EQ(finished["exec_time"].get<double>(), 0.003);
        // With the platform's separators, as the source paths that the compiler records.
        EXPECT_EQ(discovered["source_path"].get<std::string>(), native_source_path("dir\\" + name));
    }
}

// Strict parsers reject invalid UTF-8: every text member carries U+FFFD in its place, as captured
// output always has.
TEST(JsonFormat, InvalidUtf8InEveryTextBecomesTheReplacementCharacter) {
    // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the parenthesis cannot
    // continue. Both become a replacement character of their own, and the parenthesis must
    // survive.
    const std::string bad = "bad\xff\xc3(";
    const std::string shown = "bad\xEF\xBF\xBD\xEF\xBF\xBD(";
    auto recording = std::make_shared<Recording>();
    auto format = make_json_format(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
    RunState state;
    TestDescriptor desc = test_desc(bad);
    desc.source_path = testing::kept_text("dir/" + bad);
    desc.ignore_message = testing::kept_text("reason " + bad);
    format->on_test_discovered(desc, "test");
    format->on_test_start(desc);
    format->on_timeout(desc);
    // The ignored result takes its message from the descriptor, the failed one after it from the
    // result, so both sources of the message are covered.
    report_result(*format, desc, result::Ignored{}, std::nullopt, "", state);
    report_result(*format, desc, result::FailedWithMessage{bad}, std::nullopt, bad, state);

    const auto writes = recording->write_texts();
    ASSERT_EQ(writes.size(), 5u);
    std::vector<nlohmann::json> lines;
    for (const std::string& line : writes)
        lines.push_back(nlohmann::json::parse(line)); // throws on invalid UTF-8
    EXPECT_EQ(lines[0]["name"].get<std::string>(), shown);
    EXPECT_EQ(lines[0]["ignore_message"].get<std::string>(), "reason " + shown);
    EXPECT_EQ(lines[0]["source_path"].get<std::string>(), native_source_path("dir/" + shown));
    EXPECT_EQ(lines[1]["name"].get<std::string>(), shown);
    EXPECT_EQ(lines[2]["name"].get<std::string>(), shown);
    EXPECT_EQ(lines[3]["message"].get<std::string>(), "reason " + shown);
    EXPECT_EQ(lines[4]["message"].get<std::string>(), shown);
    EXPECT_EQ(lines[4]["stdout"].get<std::string>(), shown);
}

TEST(JsonFormat, WriteErrorPropagates) {
    auto recording = std::make_shared<Recording>();
    // Writes are counted from 0 here: the run start is write 0 and succeeds, the test start is
    // write 1 and throws. The list then holds one text, so the failed write left none.
    recording->fail_on_write = 1;
    auto format = make_json_format(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
    RunState state;
    format->on_run_start(1, std::nullopt);
    EXPECT_THROW(format->on_test_start(test_desc("t")), std::system_error);
    EXPECT_EQ(recording->write_texts().size(), 1u);
}

} // namespace
} // namespace runner
