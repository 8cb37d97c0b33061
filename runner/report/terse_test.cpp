/*
 * Feeds the formatter from make_terse_format run, discovery and timeout events and compares what
 * reaches a recording terminal, either as coloured pieces or as joined text. Terse holds what a
 * case needs: the recording, the formatter that writes into it, and the RunState passed along with
 * results and at the end. The usual order is start, run for each test, then finish; some cases
 * call the formatter directly to leave out a step. Options that finish reads from the state, such
 * as the execution time or the filtered count, are set before it is called.
 */
#include "runner/report/console_test_support.h"
#include "runner/report/formats.h"
#include "runner/report/recording_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <system_error>

namespace runner {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Pose = RecordingTerminal::Pose;

struct Terse {
    // Declared before report because members are initialised in declaration order and the
    // constructor hands this pointer to the terminal. The terminal is owned by the formatter, so
    // the shared pointer is what lets a case read the recording.
    std::shared_ptr<Recording> out = std::make_shared<Recording>();
    std::unique_ptr<ReportFormatter> report;
    RunState state;

    explicit Terse(bool use_color = true, std::size_t name_width = 0, bool multithreaded = false,
                   Pose pose = Pose::Terminal)
        : report(make_terse_format(std::make_unique<RecordingTerminal>(out, pose), use_color,
                                   name_width, multithreaded)) {}

    // The planned count goes both into the state and to the formatter, so the heading and the
    // later totals agree.
    void start(std::size_t count) {
        state.total = count;
        report->on_run_start(count, std::nullopt);
    }
    // Announces the test before completing it, with a fixed 5 ms duration. The case never touches
    // the pass and fail counters itself: complete receives the state, and finish hands the same
    // state to the summary.
    void run(const TestDescriptor& desc, const TestResult& result, std::string output = {}) {
        report->on_test_start(desc);
        complete(*report, state, desc, result, 5ms, std::move(output));
    }
    bool finish() { return report->on_run_finish(state); }
};

std::string dots(std::size_t n) {
    return std::string(n, '.');
}

TEST(TerseReport, PassingRun) {
    Terse t;
    t.start(2);
    t.run(test_desc("a"), result::Ok{});
    t.run(test_desc("b"), result::Ignored{});
    // An ignored test does not make the run fail.
    EXPECT_TRUE(t.finish());
    // Each result mark is a piece of its own, because the colour changes with the result. Without
    // an execution time in the state the summary has no "finished in" part.
    EXPECT_EQ(t.out->pieces,
              concat({plain("\nrunning 2 tests\n"), coloured(".", kGreen), coloured("i", kYellow),
                      plain("\ntest result: "), coloured("ok", kGreen),
                      plain(". 1 passed; 0 failed; 1 ignored; 0 measured; 0 filtered out"),
                      plain("\n\n")}));
}

TEST(TerseReport, TwoHundredTestsMakeRowsOf87) {
    Terse t(false);
    // 200 results split into 87 + 87 + 26. The notes give the running totals 87 and 174, and the
    // last, partly filled row gets no note.
    t.start(200);
    for (int i = 0; i < 200; ++i)
        t.run(test_desc("t" + std::to_string(i)), result::Ok{});
    // Setting the time adds the "finished in" part to the summary: 31 ms at two decimals reads
    // 0.03s.
    t.state.exec_time = 31ms;
    EXPECT_TRUE(t.finish());
    EXPECT_EQ(t.out->text(), "\nrunning 200 tests\n" + dots(87) + " 87/200\n" + dots(87) +
                                 " 174/200\n" + dots(26) +
                                 "\ntest result: ok. 200 passed; 0 failed; 0 ignored; 0 "
                                 "measured; 0 filtered out; finished in 0.03s\n\n");
}

TEST(TerseReport, FailureAfterFiveDotsClosesTheRow) {
    Terse t;
    t.start(7);
    for (int i = 0; i < 5; ++i)
        t.run(test_desc("ok" + std::to_string(i)), result::Ok{});
    // Five dots are already on the row, so the failure first closes it with " 5/7". That count
    // leaves out the failure itself, and the failed test is then named on its own line.
    t.run(test_desc("m::broken"), result::Failed{}, "boom\n");
    t.run(test_desc("after"), result::Ok{});
    EXPECT_FALSE(t.finish());
    Pieces expected = plain("\nrunning 7 tests\n");
    for (int i = 0; i < 5; ++i)
        expected = concat({expected, coloured(".", kGreen)});
    // The dot for "after" begins a new row, so the line feed opening the failures section ends
    // that row.
    expected = concat({expected, plain(" 5/7\n"), plain("m::broken --- "), coloured("FAILED", kRed),
                       plain("\n"), coloured(".", kGreen), plain("\nfailures:\n"), plain("\n"),
                       plain("---- m::broken stdout ----\n"), plain("boom\n"), plain("\n"),
                       plain("\nfailures:\n"), plain("    m::broken\n"), plain("\ntest result: "),
                       coloured("FAILED", kRed),
                       plain(". 6 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out"),
                       plain("\n\n")});
    EXPECT_EQ(t.out->pieces, expected);
}

TEST(TerseReport, FailureAsFirstResultWritesNoProgressNote) {
    Terse t(false);
    t.start(2);
    // With no dot on the row there is nothing to close, so the failure line follows the heading
    // directly. The message appears later as a "note:" line in place of captured output.
    t.run(test_desc("first"), result::FailedWithMessage{"msg"});
    t.run(test_desc("second"), result::Ok{});
    t.finish();
    EXPECT_EQ(t.out->text(), "\nrunning 2 tests\nfirst --- FAILED\n."
                             "\nfailures:\n\n---- first stdout ----\nnote: msg\n"
                             "\nfailures:\n    first\n"
                             "\ntest result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

TEST(TerseReport, FailuresCountTowardsTheProgressNotes) {
    // 3 failures, then 87 dots: the failures count as reported but leave the row column alone.
    Terse t(false);
    t.start(90);
    for (int i = 0; i < 3; ++i)
        t.run(test_desc("f" + std::to_string(i)), result::Failed{});
    for (int i = 0; i < 87; ++i)
        t.run(test_desc("p" + std::to_string(i)), result::Ok{});
    // Read without calling finish, so the text ends with the last progress note. A full row gets
    // its note even when it is also the end of the run: 3 failures + 87 dots = 90 of 90.
    const std::string text = t.out->text();
    EXPECT_EQ(text, "\nrunning 90 tests\nf0 --- FAILED\nf1 --- FAILED\nf2 --- FAILED\n" + dots(87) +
                        " 90/90\n");
}

TEST(TerseReport, TimeLimitFailuresShowOnlyTheFailuresTitleTwice) {
    Terse t(false);
    t.start(1);
    // The test counts as failed and gets its FAILED line, but neither its captured output nor its
    // name reaches the closing sections.
    t.run(test_desc("slow"), result::TimeLimitExceeded{}, "printed\n");
    EXPECT_FALSE(t.finish());
    EXPECT_EQ(t.out->text(), "\nrunning 1 test\nslow --- FAILED\n"
                             "\nfailures:\n\nfailures:\n"
                             "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

TEST(TerseReport, NeverWritesATimeSuffix) {
    Terse t(false);
    t.start(1);
    // Even 100 s leaves just a dot. Calling complete directly allows a duration other than the
    // fixed one in run.
    complete(*t.report, t.state, test_desc("t"), result::Ok{}, 100s);
    EXPECT_EQ(t.out->text(), "\nrunning 1 test\n.");
}

TEST(TerseReport, SingleIgnoredTestWithMessage) {
    struct Case {
        const char* what;
        std::size_t total;
        std::optional<std::string> message;
        bool extra_line;
    };
    // The extra line needs both conditions: a single planned test and an ignore message. The other
    // two rows each drop one of them.
    const Case cases[] = {
        {"one ignored test with a message", 1, "not today", true},
        {"without a message", 1, std::nullopt, false},
        {"more tests planned", 2, "not today", false},
    };
    for (const Case& c : cases) {
        Terse t(false);
        t.start(c.total);
        TestDescriptor desc = test_desc("skipped");
        desc.ignore = true;
        desc.ignore_message = c.message;
        t.run(desc, result::Ignored{});
        // Delivers the second planned result, so the run is complete before the summary is
        // written.
        if (c.total == 2)
            t.run(test_desc("other"), result::Ok{});
        EXPECT_TRUE(t.finish());
        const std::string tail = c.extra_line ? "test: skipped, ignore_message: not today\n\n" : "";
        const std::string text = t.out->text();
        // Comparing everything from "filtered out" to the end also proves that no extra line
        // appears when the tail is empty.
        EXPECT_EQ(text.substr(text.find("filtered out")), "filtered out\n\n" + tail) << c.what;
        if (c.extra_line) {
            // The joined text cannot show how the line was split up, so the last write is checked
            // separately.
            EXPECT_EQ(t.out->write_texts().back(), tail) << "one piece";
        }
    }
}

TEST(TerseReport, ShowOutput) {
    Terse t(false);
    // Without this flag the output of a passing test would not be expected in the report; here it
    // brings both successes sections.
    t.state.show_output = true;
    t.start(1);
    // The output has no final line feed, and the report adds one after it.
    t.run(test_desc("chatty"), result::Ok{}, "hi");
    t.finish();
    EXPECT_EQ(t.out->text(), "\nrunning 1 test\n."
                             "\nsuccesses:\n\n---- chatty stdout ----\nhi\n"
                             "\nsuccesses:\n    chatty\n"
                             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

TEST(TerseReport, EmptyRun) {
    Terse t;
    t.start(0);
    // Set after the heading is written, which shows that the filtered count is taken from the
    // state given at the finish. A run of zero tests still succeeds.
    t.state.filtered_out = 3;
    EXPECT_TRUE(t.finish());
    EXPECT_EQ(t.out->text(), "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 "
                             "ignored; 0 measured; 3 filtered out\n\n");
}

TEST(TerseReport, Benchmarks) {
    struct Case {
        bool multithreaded;
        Pieces expected;
    };
    // Shared by both parts of the case; the colon belongs to the uncoloured text after "bench".
    const std::string summary = std::string(": ") + kSampleBenchSummary + "\n";
    const Case cases[] = {
        // Named when it starts...
        {false, concat({plain("test b      ... "), coloured("bench", kCyan), plain(summary)})},
        // ...or, with results arriving in completion order, at its result.
        {true, concat({plain("test b      ... "), coloured("bench", kCyan), plain(summary)})},
    };
    for (const Case& c : cases) {
        // With a name width of 6, "b" is padded by five blanks, and the sixth comes from the " ...
        // " separator.
        Terse t(true, 6, c.multithreaded);
        // No run start is reported here, so the pieces hold the benchmark line alone, without a
        // heading.
        t.report->on_test_start(bench_desc("b"));
        complete(*t.report, t.state, bench_desc("b"), result::Bench{sample_bench()});
        EXPECT_EQ(t.out->pieces, c.expected) << "multithreaded " << c.multithreaded;
    }
    // Benchmarks leave the row alone: a following failure needs no progress note.
    Terse t(false, 6);
    t.start(2);
    t.run(bench_desc("b"), result::Bench{sample_bench()});
    // The benchmark's name is already written at its start, so the failure text continues on that
    // same line and repeats the name.
    t.run(bench_desc("c"), result::Failed{});
    EXPECT_EQ(t.out->text(), "\nrunning 2 tests\ntest b      ... bench" + summary +
                                 "test c      ... c --- FAILED\n");
}

TEST(TerseReport, TestsAreNotNamedAtTheirStart) {
    Terse t(true, 6);
    t.report->on_test_start(test_desc("t"));
    // The start wrote nothing, so the timeout line has to carry the whole name itself.
    t.report->on_timeout(test_desc("t"));
    EXPECT_EQ(t.out->pieces, plain("test t has been running for over 60 seconds\n"));
}

TEST(TerseReport, Listing) {
    Terse t;
    DiscoveryState state;
    state.tests = 1;
    state.benchmarks = 1;
    t.report->on_discovery_start();
    t.report->on_test_discovered(test_desc("x"), "test");
    t.report->on_test_discovered(bench_desc("y"), "benchmark");
    // The discovery totals are passed in, yet neither the start nor the finish of a listing writes
    // anything in this format.
    t.report->on_discovery_finish(state);
    EXPECT_EQ(t.out->pieces, concat({plain("x: test\n"), plain("y: benchmark\n")}));
}

TEST(TerseReport, WriteErrorPropagates) {
    Terse t;
    t.start(1);
    // Set after start so that the heading is already out and the failure hits the result. The
    // exception has to leave the formatter and complete uncaught.
    t.out->fail_on_write = 1; // the progress dot
    EXPECT_THROW(complete(*t.report, t.state, test_desc("t"), result::Ok{}), std::system_error);
}

} // namespace
} // namespace runner
