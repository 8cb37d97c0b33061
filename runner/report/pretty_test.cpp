/*
 * Checks the default report by sending it events through the ReportFormatter interface and
 * comparing what reaches a recording terminal. The Pretty fixture ties together the formatter, the
 * recording and a RunState; results go in through complete(), which is handed both the report and
 * the state, and the final sections and counts are then printed from that state. Tests compare
 * either the exact pieces, where flushes and colour changes matter, or the joined text, where only
 * the wording does. Table-driven tests build a new fixture for each case, so no output or count
 * carries over.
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

// Holds what one test case needs. The formatter takes ownership of the terminal, so the recording
// is shared between the terminal and this struct and stays readable while the report is in use.
struct Pretty {
    // Must stay declared before report: members are initialised in this order, and the constructor
    // passes out on to the terminal that report is built with.
    std::shared_ptr<Recording> out = std::make_shared<Recording>();
    std::unique_ptr<ReportFormatter> report;
    RunState state;

    // The defaults describe a colour terminal, no padding of names, one thread and no time suffix,
    // so a test names only the settings it depends on.
    explicit Pretty(bool use_color = true, std::size_t name_width = 0, bool multithreaded = false,
                    std::optional<TimeOptions> time_options = {}, Pose pose = Pose::Terminal)
        : report(make_pretty_format(std::make_unique<RecordingTerminal>(out, pose), use_color,
                                    name_width, multithreaded, std::move(time_options))) {}

    // One test from start to result, as the run flow sends it.
    void run(const TestDescriptor& desc, const TestResult& result,
             std::optional<Duration> time = {}, std::string output = {}) {
        report->on_test_start(desc);
        complete(*report, state, desc, result, time, std::move(output));
    }
    // The default of 2070 ms appears as "finished in 2.07s"; passing std::nullopt drops that part
    // of the result line.
    bool finish(std::optional<Duration> exec_time = 2070ms) {
        state.exec_time = exec_time;
        return report->on_run_finish(state);
    }
};

// Pins the smallest complete run, including a flush after each piece and the colour reset that
// comes before the flush of a coloured word.
TEST(PrettyReport, PassingRun) {
    Pretty p;
    p.state.total = 1;
    p.report->on_run_start(1, std::nullopt);
    p.run(test_desc("a::passes"), result::Ok{});
    EXPECT_TRUE(p.finish());
    EXPECT_EQ(
        p.out->pieces,
        concat({plain("\nrunning 1 test\n"), plain("test a::passes ... "), coloured("ok", kGreen),
                plain("\n"), plain("\ntest result: "), coloured("ok", kGreen),
                plain(". 1 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out"),
                plain("; finished in 2.07s"), plain("\n\n")}));
}

// The sequence of pieces of a failed run of one test, its captured output ending in a line feed.
TEST(PrettyReport, FailedRunPieceSequence) {
    const std::string name = "stream_and_hook_check_deliver_exactly_once";
    const std::string output =
        "\nthread 'stream_and_hook_check_deliver_exactly_once' (7) panicked at x.cpp:3:5:\nboom\n";
    Pretty p;
    p.report->on_run_start(1, std::nullopt);
    p.run(test_desc(name), result::Failed{}, std::nullopt, output);
    EXPECT_FALSE(p.finish());
    // These are 16 writes in all, the number that WriteErrorsPropagate goes through; a change in
    // how the text is split into writes affects both tests.
    EXPECT_EQ(p.out->pieces,
              concat({plain("\nrunning 1 test\n"), plain("test " + name + " ... "),
                      coloured("FAILED", kRed), plain("\n"), plain("\nfailures:\n"), plain("\n"),
                      plain("---- " + name + " stdout ----\n"), plain(output), plain("\n"),
                      plain("\nfailures:\n"), plain("    " + name + "\n"), plain("\ntest result: "),
                      coloured("FAILED", kRed),
                      plain(". 0 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out"),
                      plain("; finished in 2.07s"), plain("\n\n")}));
    // Two empty lines between the output and the second title.
    EXPECT_NE(p.out->text().find("boom\n\n\nfailures:\n    "), std::string::npos);
}

// The result line shows just FAILED, while the message follows the captured output as a "note:"
// line. After a note one empty line comes before the name list, where output alone is followed by
// two.
TEST(PrettyReport, FailedWithMessageShowsTheNoteOnlyInTheSection) {
    Pretty p(false);
    p.report->on_run_start(1, std::nullopt);
    p.run(test_desc("t"), result::FailedWithMessage{"test did not panic as expected"}, std::nullopt,
          "out\n");
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(), "\nrunning 1 test\ntest t ... FAILED\n"
                             "\nfailures:\n\n---- t stdout ----\nout\nnote: test did not panic as "
                             "expected\n\nfailures:\n    t\n"
                             "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

// The message becomes part of the coloured word, so "ignored, takes an hour" is one yellow piece
// and not two.
TEST(PrettyReport, IgnoredWithAndWithoutMessage) {
    TestDescriptor with_message = test_desc("slow");
    with_message.ignore = true;
    with_message.ignore_message = "takes an hour";
    // An ignored test shows no test mode, even when it should panic.
    with_message.should_panic = ShouldPanic::yes();
    TestDescriptor without_message = test_desc("flaky");
    without_message.ignore = true;

    Pretty p;
    p.report->on_run_start(2, std::nullopt);
    p.run(with_message, result::Ignored{});
    p.run(without_message, result::Ignored{});
    // Ignored tests do not fail the run: both land in the ignored count, and the verdict stays ok
    // with 0 passed.
    EXPECT_TRUE(p.finish(std::nullopt));
    EXPECT_EQ(p.out->pieces,
              concat({plain("\nrunning 2 tests\n"), plain("test slow ... "),
                      coloured("ignored, takes an hour", kYellow), plain("\n"),
                      plain("test flaky ... "), coloured("ignored", kYellow), plain("\n"),
                      plain("\ntest result: "), coloured("ok", kGreen),
                      plain(". 0 passed; 0 failed; 2 ignored; 0 measured; 0 filtered out"),
                      plain("\n\n")}));
}

// Fixes which mode is shown when several flags are set: ignore hides them all, then should panic
// wins over compile fail, and compile fail wins over compile. The expected panic message is not
// part of the line.
TEST(PrettyReport, TestModes) {
    struct Case {
        const char* what;
        TestDescriptor desc;
        const char* line;
    };
    // Takes a fresh descriptor, applies the change and returns it by value, so a flag set for one
    // case cannot leak into the next.
    auto with = [](auto change) {
        TestDescriptor d = test_desc("m");
        change(d);
        return d;
    };
    const Case cases[] = {
        {"plain", test_desc("m"), "test m ... "},
        {"should panic", with([](auto& d) { d.should_panic = ShouldPanic::yes(); }),
         "test m - should panic ... "},
        {"should panic with message",
         with([](auto& d) { d.should_panic = ShouldPanic::with_message("x"); }),
         "test m - should panic ... "},
        {"should panic wins over compile fail", with([](auto& d) {
             d.should_panic = ShouldPanic::yes();
             d.compile_fail = true;
         }),
         "test m - should panic ... "},
        {"compile fail", with([](auto& d) { d.compile_fail = true; }),
         "test m - compile fail ... "},
        {"compile fail wins over compile", with([](auto& d) {
             d.compile_fail = true;
             d.compile_only = true;
         }),
         "test m - compile fail ... "},
        {"compile", with([](auto& d) { d.compile_only = true; }), "test m - compile ... "},
        {"ignored hides the mode", with([](auto& d) {
             d.ignore = true;
             d.compile_only = true;
         }),
         "test m ... "},
    };
    for (const Case& c : cases) {
        Pretty p(false);
        // With one thread the start event alone writes the name and mode, so no result is needed.
        p.report->on_test_start(c.desc);
        EXPECT_EQ(p.out->pieces, plain(c.line)) << c.what;
    }
}

TEST(PrettyReport, RunHeaderNounsAndSeed) {
    struct Case {
        std::size_t count;
        std::optional<std::uint64_t> seed;
        const char* header;
    };
    // Only a count of 1 takes the singular. The last seed is the largest 64-bit unsigned value,
    // which would come out wrong if it passed through a signed or floating type.
    const Case cases[] = {
        {0, std::nullopt, "\nrunning 0 tests\n"},
        {1, std::nullopt, "\nrunning 1 test\n"},
        {2, std::nullopt, "\nrunning 2 tests\n"},
        {1, 42, "\nrunning 1 test (shuffle seed: 42)\n"},
        {3, 18446744073709551615u, "\nrunning 3 tests (shuffle seed: 18446744073709551615)\n"},
    };
    for (const Case& c : cases) {
        Pretty p;
        p.report->on_run_start(c.count, c.seed);
        EXPECT_EQ(p.out->pieces, plain(c.header)) << c.header;
    }
}

// A run without tests counts as a success. The time has two decimals, so 1 ms is printed as 0.00s,
// and the filtered test shows only in the result line.
TEST(PrettyReport, EmptyRun) {
    Pretty p;
    p.report->on_run_start(0, std::nullopt);
    p.state.filtered_out = 1;
    EXPECT_TRUE(p.finish(1ms));
    EXPECT_EQ(p.out->text(), "\nrunning 0 tests\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; "
                             "0 measured; 1 filtered out; finished in 0.00s\n\n");
}

// Output blocks appear only for tests that wrote something, while the list below names every
// passed test in sorted order: chatty comes before quiet although it ran second.
TEST(PrettyReport, ShowOutput) {
    Pretty p(false);
    p.state.show_output = true;
    p.report->on_run_start(2, std::nullopt);
    p.run(test_desc("quiet"), result::Ok{});
    p.run(test_desc("chatty"), result::Ok{}, std::nullopt, "hello\n");
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(), "\nrunning 2 tests\ntest quiet ... ok\ntest chatty ... ok\n"
                             "\nsuccesses:\n\n---- chatty stdout ----\nhello\n\n"
                             "\nsuccesses:\n    chatty\n    quiet\n"
                             "\ntest result: ok. 2 passed; 0 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

// With no output to show, the two "successes:" titles follow each other with just an empty line
// between them, and the test is still listed by name.
TEST(PrettyReport, ShowOutputOfASilentTestHasNoOutputBlock) {
    Pretty p(false);
    p.state.show_output = true;
    p.report->on_run_start(1, std::nullopt);
    p.run(test_desc("silent"), result::Ok{});
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(), "\nrunning 1 test\ntest silent ... ok\n"
                             "\nsuccesses:\n\nsuccesses:\n    silent\n"
                             "\ntest result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

// Output blocks keep the order in which the tests completed; the name list is sorted by byte
// value. So Zulu comes first, as upper-case letters have lower codes than lower-case ones, and
// alpha stands before alpha::b because it is a prefix of it.
TEST(PrettyReport, SectionNamesSortedByBytesWithOutputInCompletionOrder) {
    Pretty p(false, 0, true);
    p.report->on_run_start(4, std::nullopt);
    // The outputs have no line feed of their own, which shows that the section ends each block
    // with one and the next header starts on a new line.
    for (const char* name : {"beta", "alpha", "Zulu", "alpha::b"}) {
        p.run(test_desc(name), result::Failed{}, std::nullopt, std::string(name) + " out");
    }
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(),
              "\nrunning 4 tests\ntest beta ... FAILED\ntest alpha ... FAILED\n"
              "test Zulu ... FAILED\ntest alpha::b ... FAILED\n"
              "\nfailures:\n\n---- beta stdout ----\nbeta out\n---- alpha stdout ----\nalpha "
              "out\n---- Zulu stdout ----\nZulu out\n---- alpha::b stdout ----\nalpha::b out\n"
              "\nfailures:\n    Zulu\n    alpha\n    alpha::b\n    beta\n"
              "\ntest result: FAILED. 0 passed; 4 failed; 0 ignored; 0 measured; 0 filtered "
              "out\n\n");
}

TEST(PrettyReport, InvalidUtf8InCapturedOutputIsReplaced) {
    Pretty p(false);
    p.report->on_run_start(1, std::nullopt);
    // The byte FF can never occur in UTF-8, and E2 82 is the start of a three-byte sequence cut
    // short by the z. Each of the two becomes one replacement character, so the two bytes of the
    // cut sequence do not give two.
    p.run(test_desc("t"), result::Failed{}, std::nullopt, std::string("a\xFF\xE2\x82z\n"));
    p.finish(std::nullopt);
    EXPECT_NE(p.out->text().find("---- t stdout ----\na\xEF\xBF\xBD\xEF\xBF\xBDz\n\n"),
              std::string::npos)
        << p.out->text();
}

// Each kind of failure gets its own section and name list, but the result line adds them up: slow
// and broken together make "2 failed".
TEST(PrettyReport, TimeLimitFailuresGetTheirOwnSection) {
    Pretty p(false);
    p.report->on_run_start(3, std::nullopt);
    // The 3 s passed here leave no trace in the line, because the fixture was built without time
    // options.
    p.run(test_desc("slow"), result::TimeLimitExceeded{}, 3s, "");
    p.run(test_desc("broken"), result::Failed{}, 1ms, "");
    p.run(test_desc("fine"), result::Ok{});
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(), "\nrunning 3 tests\ntest slow ... FAILED (time limit exceeded)\n"
                             "test broken ... FAILED\ntest fine ... ok\n"
                             "\nfailures:\n\nfailures:\n    broken\n"
                             "\nfailures (time limit exceeded):\n\nfailures (time limit "
                             "exceeded):\n    slow\n"
                             "\ntest result: FAILED. 1 passed; 2 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

// The failed count is 1 while the list of plain failures is empty. This is the case in which the
// report must leave out an empty "failures:" section.
TEST(PrettyReport, OnlyTimeLimitFailuresSkipTheFailuresSection) {
    Pretty p(false);
    p.report->on_run_start(1, std::nullopt);
    p.run(test_desc("slow"), result::TimeLimitExceeded{}, std::nullopt, "");
    p.finish(std::nullopt);
    EXPECT_EQ(p.out->text(), "\nrunning 1 test\ntest slow ... FAILED (time limit exceeded)\n"
                             "\nfailures (time limit exceeded):\n\nfailures (time limit "
                             "exceeded):\n    slow\n"
                             "\ntest result: FAILED. 0 passed; 1 failed; 0 ignored; 0 measured; 0 "
                             "filtered out\n\n");
}

// Both tests are started before either has a result, and b finishes first. With several threads
// each name is written next to its own result; with one thread both names are already out before
// the first result word.
TEST(PrettyReport, MultithreadedWritesWholeLinesAtTheResult) {
    const TestDescriptor a = test_desc("a"), b = test_desc("b");
    for (const bool multithreaded : {false, true}) {
        Pretty p(true, 0, multithreaded);
        p.report->on_test_start(a);
        p.report->on_test_start(b);
        complete(*p.report, p.state, b, result::Ok{});
        complete(*p.report, p.state, a, result::Failed{});
        const Pieces expected =
            multithreaded
                ? concat({plain("test b ... "), coloured("ok", kGreen), plain("\n"),
                          plain("test a ... "), coloured("FAILED", kRed), plain("\n")})
                : concat({plain("test a ... "), plain("test b ... "), coloured("ok", kGreen),
                          plain("\n"), coloured("FAILED", kRed), plain("\n")});
        EXPECT_EQ(p.out->pieces, expected) << "multithreaded " << multithreaded;
    }
}

// The timeout warning goes out without a line feed in front of it, so it continues the line that
// the name left open.
TEST(PrettyReport, TimeoutLineStandsWhereTheCursorIs) {
    Pretty p(false, 30);
    const TestDescriptor bench = bench_desc("padded");
    p.report->on_test_start(bench);
    p.report->on_timeout(bench);
    // The warning never pads the name.
    EXPECT_EQ(p.out->write_texts(),
              (std::vector<std::string>{"test padded                         ... ",
                                        "test padded has been running for over 60 seconds\n"}));
}

// Covers padding in both thread modes, since the name is written by a different event in each.
// With width 10, b1 gets eight spaces before the " ... " separator; a name longer than the width,
// as in the last case, is neither padded nor cut.
TEST(PrettyReport, BenchmarkLinesArePaddedToTheNameWidth) {
    struct Case {
        bool multithreaded;
        std::size_t width;
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {false, 10, "b1", "test b1         ... "},
        {true, 10, "b1", "test b1         ... "},
        {false, 2, "b1", "test b1 ... "},
        {false, 1, "longer", "test longer ... "},
    };
    for (const Case& c : cases) {
        Pretty p(true, c.width, c.multithreaded);
        p.report->on_test_start(bench_desc(c.name));
        // Bench is written in colour, but the colon and the summary after it form a plain piece of
        // their own.
        complete(*p.report, p.state, bench_desc(c.name), result::Bench{sample_bench()});
        EXPECT_EQ(p.out->pieces,
                  concat({plain(c.line), coloured("bench", kCyan),
                          plain(std::string(": ") + kSampleBenchSummary), plain("\n")}))
            << c.line;
    }
    // A test's name is never padded, whatever the width.
    Pretty p(false, 10);
    p.report->on_test_start(test_desc("t"));
    EXPECT_EQ(p.out->pieces, plain("test t ... "));
}

// A benchmark raises the measured count and not the passed one, although the header counts it as a
// test. The 1234 ms of the run are shown as 1.23s.
TEST(PrettyReport, BenchmarkRunSummaryCountsMeasured) {
    Pretty p(false, 5);
    p.report->on_run_start(1, std::nullopt);
    p.run(bench_desc("b"), result::Bench{sample_bench()});
    EXPECT_TRUE(p.finish(1234ms));
    EXPECT_EQ(p.out->text(), std::string("\nrunning 1 test\ntest b     ... bench: ") +
                                 kSampleBenchSummary +
                                 "\n\ntest result: ok. 0 passed; 0 failed; 0 ignored; 1 measured; "
                                 "0 filtered out; finished in 1.23s\n\n");
}

// Each pair holds the warning limit and then the critical one. The three categories get clearly
// different limits, so a lookup under the wrong category changes the colour a test expects.
TimeOptions sample_time_options() {
    TimeOptions options;
    options.unit_threshold = {50ms, 100ms};
    options.integration_threshold = {500ms, 1000ms};
    options.doc_threshold = {5s, 10s};
    return options;
}

// Both limits are inclusive: for an integration test 499 ms stays plain, 500 ms is yellow and 1000
// ms is red. The same 2500 ms that is red there stays plain for a doc test, whose warning starts
// at 5 s. Without colour the text of the suffix stays the same.
TEST(PrettyReport, TimeSuffixColours) {
    struct Case {
        const char* what;
        bool use_color;
        Pose pose;
        TestCategory category;
        std::optional<Duration> time;
        Pieces suffix; // between the result word and the line feed
    };
    const Case cases[] = {
        {"below warning", true, Pose::Terminal, TestCategory::Integration, 499ms,
         plain(" <0.499s>")},
        {"at warning", true, Pose::Terminal, TestCategory::Integration, 500ms,
         coloured(" <0.500s>", kYellow)},
        {"at critical", true, Pose::Terminal, TestCategory::Integration, 1000ms,
         coloured(" <1.000s>", kRed)},
        {"over critical", true, Pose::Terminal, TestCategory::Integration, 2500ms,
         coloured(" <2.500s>", kRed)},
        {"unit thresholds", true, Pose::Terminal, TestCategory::Unit, 51ms,
         coloured(" <0.051s>", kYellow)},
        {"doc thresholds", true, Pose::Terminal, TestCategory::Doc, 2500ms, plain(" <2.500s>")},
        {"unknown uses 60 s", true, Pose::Terminal, TestCategory::Unknown, 59s,
         plain(" <59.000s>")},
        {"unknown warns at 60 s", true, Pose::Terminal, TestCategory::Unknown, 60s,
         coloured(" <60.000s>", kYellow)},
        {"unknown critical at 120 s", true, Pose::Terminal, TestCategory::Unknown, 120s,
         coloured(" <120.000s>", kRed)},
        {"colour off", false, Pose::Terminal, TestCategory::Integration, 2500ms,
         plain(" <2.500s>")},
        {"plain sink", true, Pose::PlainSink, TestCategory::Integration, 2500ms,
         plain(" <2.500s>")},
        {"no time measured", true, Pose::Terminal, TestCategory::Integration, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        // In multithreaded mode the result event writes the whole line, name included, so these
        // cases need no start event.
        Pretty p(c.use_color, 0, true, sample_time_options(), c.pose);
        TestDescriptor desc = test_desc("t");
        desc.test_category = c.category;
        complete(*p.report, p.state, desc, result::Ok{}, c.time);
        // The result word follows the same rule as the suffix: it is coloured only if colour is
        // wanted and the sink poses as a terminal.
        const Pieces ok =
            c.use_color && c.pose == Pose::Terminal ? coloured("ok", kGreen) : plain("ok");
        EXPECT_EQ(p.out->pieces, concat({plain("test t ... "), ok, c.suffix, plain("\n")}))
            << c.what;
    }
}

// A measured time alone is not enough; without time options the 3 s are dropped. The name is
// absent because one thread is assumed and no start event was sent.
TEST(PrettyReport, NoTimeSuffixWithoutTimeOptions) {
    Pretty p(false);
    complete(*p.report, p.state, test_desc("t"), result::Ok{}, 3s);
    EXPECT_EQ(p.out->text(), "ok\n");
}

// Goes through the three combinations in which colour must stay off. In each the word is written
// as a plain piece, with no colour set and no reset.
TEST(PrettyReport, ColourOnlyThroughATerminalWithColourWanted) {
    for (const auto& [use_color, pose] :
         {std::pair{true, Pose::PlainSink}, std::pair{false, Pose::Terminal},
          std::pair{false, Pose::PlainSink}}) {
        Pretty p(use_color, 0, false, std::nullopt, pose);
        complete(*p.report, p.state, test_desc("t"), result::Failed{});
        EXPECT_EQ(p.out->pieces, concat({plain("FAILED"), plain("\n")}));
    }
}

// Each entry is written as name, colon and the kind text passed in by the caller, and the counts
// come last after an empty line.
TEST(PrettyReport, Listing) {
    Pretty p(false);
    DiscoveryState state;
    p.report->on_discovery_start();
    p.report->on_test_discovered(test_desc("stream_and_hook_check_deliver_exactly_once"), "test");
    p.report->on_test_discovered(bench_desc("b::measure"), "benchmark");
    state.tests = 1;
    state.benchmarks = 1;
    p.report->on_discovery_finish(state);
    EXPECT_EQ(p.out->pieces, concat({plain("stream_and_hook_check_deliver_exactly_once: test\n"),
                                     plain("b::measure: benchmark\n"), plain("\n"),
                                     plain("1 test, 1 benchmark\n")}));
}

// The counts come from the DiscoveryState and not from the entries written before, so the cases
// can set them without sending any entry. The leading line feed is missing only when both counts
// are 0.
TEST(PrettyReport, ListingCountNouns) {
    struct Case {
        std::size_t tests, benchmarks;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "0 tests, 0 benchmarks\n"},
        {1, 0, "\n1 test, 0 benchmarks\n"},
        {0, 1, "\n0 tests, 1 benchmark\n"},
        {12, 3, "\n12 tests, 3 benchmarks\n"},
    };
    for (const Case& c : cases) {
        Pretty p(false);
        DiscoveryState state;
        state.tests = c.tests;
        state.benchmarks = c.benchmarks;
        p.report->on_discovery_start();
        p.report->on_discovery_finish(state);
        EXPECT_EQ(p.out->text(), c.text);
    }
}

TEST(PrettyReport, WriteErrorsPropagate) {
    // Fail each of the 16 writes of a failed run in turn: the error always reaches the caller,
    // and nothing after the failed piece is written.
    for (std::size_t failing = 0; failing < 16; ++failing) {
        // A new fixture for each round starts the write counter at 0 again, so failing names the
        // same write of the same run each time.
        Pretty p;
        p.out->fail_on_write = failing;
        const auto run = [&] {
            p.report->on_run_start(1, std::nullopt);
            p.run(test_desc("t"), result::Failed{}, std::nullopt, "out");
            p.finish();
        };
        EXPECT_THROW(run(), std::system_error) << "write " << failing;
        // The failing write is not recorded itself, so exactly the writes numbered below it are
        // present.
        EXPECT_EQ(p.out->write_texts().size(), failing);
        // Nothing follows the failed write: neither its flush nor a colour reset.
        if (failing != 0) {
            // The last piece is the flush of the piece before or, if a coloured word failed, the
            // colour set for it. Round 0 is left out because it may have no piece at all to look
            // at.
            EXPECT_NE(p.out->pieces.back().kind, Piece::Kind::Write);
            EXPECT_NE(p.out->pieces.back().kind, Piece::Kind::Reset);
        }
    }
}

// The colour is set before the word is written, so an error there must leave the recording empty:
// the word must not appear without its colour.
TEST(PrettyReport, ColourErrorsPropagate) {
    Pretty p;
    p.out->fail_on_colour = true;
    EXPECT_THROW(complete(*p.report, p.state, test_desc("t"), result::Ok{}), std::system_error);
    EXPECT_TRUE(p.out->pieces.empty());
}

} // namespace
} // namespace runner
