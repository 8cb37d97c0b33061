/*
 * Runs run_tests on small made-up tests and compares the events it sends with an expected order. A
 * Recorder turns the events into short texts and keeps the outcomes, while Signal lets a test body
 * wait for something the handler or the test does, so that orders are forced rather than left to
 * timing. Faults in starting threads are brought about by replacing start_thread in the
 * ExecContext. The last test leaves out the loop and checks the joining functions on a thread of
 * its own.
 */
#include "runner/exec/run_loop.h"

#include "runner/bench/bencher.h"
#include "runner/core/capture.h"
#include "runner/core/kept_for_run_test.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/exec/result_word.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace runner {
namespace {

using namespace std::chrono_literals;
using testing::result_word;

// Records the run's events as short texts, and the outcomes whole.
struct Recorder {
    std::vector<std::string> events;
    std::vector<TestOutcome> outcomes;
    // Called with each event before it is recorded, so that a test can react to it; does nothing
    // unless replaced.
    std::function<void(const RunEvent&)> also = [](const RunEvent&) {};

    // The handler holds a pointer to this Recorder, which must therefore live until the run is
    // over. It takes no lock, since the run loop delivers events one at a time.
    RunEventHandler handler() {
        return [this](RunEvent event) {
            also(event);
            if (const auto* e = std::get_if<event::TestStarting>(&event))
                events.push_back("start " + std::string(e->descriptor.name.text()));
            else if (const auto* e = std::get_if<event::TestTimedOut>(&event))
                events.push_back("timeout " + std::string(e->descriptor.name.text()));
            else if (auto* e = std::get_if<event::TestCompleted>(&event)) {
                // The text is built before the outcome is moved away below, as it reads the name
                // and the result from it.
                events.push_back("done " + std::string(e->outcome.descriptor.name.text()) + " " +
                                 result_word(e->outcome.result));
                outcomes.push_back(std::move(e->outcome));
            }
        };
    }
};

// The entries of the tests below, kept for the whole process as a test table's are.
NumberedTest numbered(TestId id, TestEntry entry) {
    return {id, {&testing::kept_for_run(entry), entry.desc.ignore}};
}

// The name is borrowed, not copied: its characters must outlive the run. String literals do; names
// built at run time need an owner that keeps them in place.
NumberedTest test(TestId id, const char* name, std::function<TestReturn()> body,
                  bool ignore = false) {
    TestEntry entry;
    entry.desc.name = TestName::borrowed(name);
    entry.desc.ignore = ignore;
    entry.fn = testing::kept_test(std::move(body));
    return numbered(id, entry);
}

NumberedTest benchmark(TestId id, const char* name, std::function<TestReturn(Bencher&)> body) {
    TestEntry entry;
    entry.desc.name = TestName::borrowed(name);
    entry.fn = testing::kept_bench(std::move(body));
    return numbered(id, entry);
}

TestReturn pass() {
    return std::nullopt;
}

// A one-shot signal between a test body and the test.
struct Signal {
    // Held by shared_ptr so that copies of a Signal, as captured by value in test bodies, all
    // stand for the same one. It must be declared before the future, which is made from it.
    std::shared_ptr<std::promise<void>> promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> future = promise->get_future().share();
    // May be called once per signal: a second set_value throws std::future_error.
    void raise() { promise->set_value(); }
    void wait() const { future.wait(); }
};

TEST(RunLoopTest, ALongTestIsReportedOnceWhileItRunsAndThenCompletes) {
    Signal warned;
    Recorder recorder;
    // This frees the test body before "timeout long" is recorded, but the order still holds: the
    // completion is not handed over until this handler call has returned.
    recorder.also = [&](const RunEvent& event) {
        if (std::holds_alternative<event::TestTimedOut>(event))
            warned.raise();
    };
    ExecContext context;
    // Short enough to pass soon; the body waits for the warning however long it takes, so the test
    // does not depend on the exact time.
    context.warning_time = 1ms;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "long", [warned] {
        warned.wait(); // ends only once the warning is out
        return pass();
    }));
    // A concurrency of 2 is needed even for one test, since warnings are given only above 1.
    run_tests(RunOptions{}, std::move(tests), {}, 2, recorder.handler(), context);
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start long", "timeout long", "done long Ok"}));
}

TEST(RunLoopTest, OneThreadAtATimeNeverWarns) {
    Recorder recorder;
    ExecContext context;
    context.warning_time = 1ms;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "first", [] {
        // Runs for twenty times the warning time, so a warning would show among the events if one
        // were given.
        std::this_thread::sleep_for(20ms);
        return pass();
    }));
    // A returned text is a failure, with no panic involved.
    tests.push_back(test(1, "second", [] { return TestReturn("it broke"); }));
    run_tests(RunOptions{}, std::move(tests), {}, 1, recorder.handler(), context);
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start first", "done first Ok",
                                                         "start second", "done second Failed"}));
}

TEST(RunLoopTest, FailFastStopsAtTheFirstFailureAndLeavesRunningTestsAlone) {
    Signal release;
    Recorder recorder;
    RunOptions options;
    options.fail_fast = true;
    std::vector<NumberedTest> tests;
    // The signal is captured by copy because this body is still waiting when run_tests returns and
    // may go on after the locals of this test are gone.
    tests.push_back(test(0, "blocked", [release] {
        release.wait();
        return pass();
    }));
    tests.push_back(test(1, "fails", [] { return TestReturn("no"); }));
    // Both places are taken by the tests before it, and the one that frees up does so through the
    // failure that stops the run.
    tests.push_back(test(2, "never started", pass));
    run_tests(options, std::move(tests), {}, 2, recorder.handler(), ExecContext{});
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"start blocked", "start fails", "done fails Failed"}));
    release.raise(); // the left-over test ends on its own; nobody receives its outcome
}

TEST(RunLoopTest, SequentialFailFastSkipsTheRestAndTheBenchmarks) {
    Recorder recorder;
    RunOptions options;
    options.fail_fast = true;
    // Benchmarks are asked for, so their absence from the events comes from the fail-fast stop and
    // not from the options.
    options.run_benchmarks = true;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "fails", [] { return TestReturn("no"); }));
    tests.push_back(test(1, "after", pass));
    std::vector<NumberedTest> benchmarks;
    benchmarks.push_back(benchmark(2, "bench", [](Bencher&) { return pass(); }));
    run_tests(options, std::move(tests), std::move(benchmarks), 1, recorder.handler(),
              ExecContext{});
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start fails", "done fails Failed"}));
}

TEST(RunLoopTest, OutcomesArriveInCompletionOrder) {
    Signal first_done;
    Recorder recorder;
    // Raised from the handler when "quick" completes, so "waits", though started first, cannot
    // complete before that.
    recorder.also = [&](const RunEvent& event) {
        if (const auto* e = std::get_if<event::TestCompleted>(&event);
            e && e->outcome.descriptor.name.text() == "quick")
            first_done.raise();
    };
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "waits", [first_done] {
        first_done.wait();
        return pass();
    }));
    tests.push_back(test(1, "quick", pass));
    run_tests(RunOptions{}, std::move(tests), {}, 4, recorder.handler(), ExecContext{});
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start waits", "start quick",
                                                         "done quick Ok", "done waits Ok"}));
    // The ids show that each outcome kept its own test's number although the order was reversed.
    EXPECT_EQ(recorder.outcomes[0].test_id, 1u);
    EXPECT_EQ(recorder.outcomes[1].test_id, 0u);
}

TEST(RunLoopTest, BenchModeIgnoresTestsThenRunsBenchmarksOnTheCallingThread) {
    Recorder recorder;
    RunOptions options;
    options.run_benchmarks = true;
    // Tests are then reported as ignored without their bodies being run.
    options.run_tests = false;
    bool test_ran = false;
    std::thread::id bench_thread;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "a test", [&] {
        test_ran = true;
        return pass();
    }));
    std::vector<NumberedTest> benchmarks;
    // The body writes a plain local without a lock; that works because benchmarks run on the
    // thread that reads it afterwards.
    benchmarks.push_back(benchmark(1, "measured", [&](Bencher&) {
        bench_thread = std::this_thread::get_id();
        return pass();
    }));
    // A failing benchmark is reported as Failed, not as Bench.
    benchmarks.push_back(benchmark(2, "broken", [](Bencher&) { return TestReturn("bad"); }));
    // The concurrency of 3 applies to the tests; the benchmarks still run on the calling thread,
    // which the thread id below confirms.
    run_tests(options, std::move(tests), std::move(benchmarks), 3, recorder.handler(),
              ExecContext{});
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start a test", "done a test Ignored",
                                                         "start measured", "done measured Bench",
                                                         "start broken", "done broken Failed"}));
    EXPECT_FALSE(test_ran);
    EXPECT_EQ(bench_thread, std::this_thread::get_id());
}

TEST(RunLoopTest, AnIgnoredTestIsReportedWithoutRunning) {
    Recorder recorder;
    bool ran = false;
    std::vector<NumberedTest> tests;
    tests.push_back(test(
        0, "skipped",
        [&] {
            ran = true;
            return pass();
        },
        true));
    // Goes through the concurrent path, where an ignored test must still give both a start and a
    // completion.
    run_tests(RunOptions{}, std::move(tests), {}, 2, recorder.handler(), ExecContext{});
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"start skipped", "done skipped Ignored"}));
    EXPECT_FALSE(ran);
    // No body ran, so there is neither a time nor any output to report.
    EXPECT_FALSE(recorder.outcomes[0].exec_time);
    EXPECT_EQ(recorder.outcomes[0].stdout_bytes.to_string(), "");
}

TEST(RunLoopTest, ATestRunsOnAThreadNamedAfterItWithItsOutputCaptured) {
    Recorder recorder;
    std::string thread_name;
    std::size_t stack = 0;
    std::vector<NumberedTest> tests;
    // The return type is spelled out because the body ends in panic and has no return statement;
    // it would otherwise be deduced as void. The locals are captured by reference, which holds
    // because the run waits for the test before it returns.
    tests.push_back(test(0, "named test", [&]() -> TestReturn {
        thread_name = current_thread_display_name();
        stack = platform::current_thread_stack_size();
        print_out("some output\n");
        panic("it failed");
    }));
    RunOptions options;
    // Having time options set is what makes the outcome carry an execution time.
    options.time_options = TimeOptions{};
    run_tests(options, std::move(tests), {}, 1, recorder.handler(), ExecContext{});
    EXPECT_EQ(thread_name, "named test");
    // At least, not exactly: a system may give a thread more stack than was asked for.
    EXPECT_GE(stack, thread_stack_size());
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    const TestOutcome& outcome = recorder.outcomes[0];
    EXPECT_TRUE(std::holds_alternative<result::Failed>(outcome.result));
    EXPECT_TRUE(outcome.exec_time.has_value());
    const std::string output = outcome.stdout_bytes.to_string();
    // rfind from position 0 tests for a prefix. The test's own output comes first, then a blank
    // line and the report; the prefix stops at the parenthesis, as what follows is not fixed.
    EXPECT_EQ(output.rfind("some output\n\nthread 'named test' (", 0), 0u) << output;
    // The location is that of the panic call in this file, taken through the default argument; the
    // line number is left out so that edits above do not break the check.
    EXPECT_NE(output.find("run_loop_test.cpp:"), std::string::npos);
    EXPECT_NE(output.find(":\nit failed\n"), std::string::npos);
}

// A failed check unwinds its test: the objects the test made tear down, and what they print is in
// the test's output after the failure's report, which is how a test's set-up undoes itself.
TEST(RunLoopTest, AFailedTestUnwindsAndWhatItsTearDownPrintsIsCaptured) {
    struct SetUp {
        SetUp() { print_out("set up\n"); }
        // Copying is ruled out so that "torn down" is printed by one object alone.
        SetUp(const SetUp&) = delete;
        SetUp& operator=(const SetUp&) = delete;
        ~SetUp() { print_out("torn down\n"); }
    };
    Recorder recorder;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "with set-up", []() -> TestReturn {
        const SetUp set_up;
        panic("the check failed");
    }));
    run_tests(RunOptions{}, std::move(tests), {}, 1, recorder.handler(), ExecContext{});
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<result::Failed>(recorder.outcomes[0].result));
    const std::string output = recorder.outcomes[0].stdout_bytes.to_string();
    EXPECT_EQ(output.rfind("set up\n", 0), 0u) << output;
    // The report is written at the panic call, before unwinding starts. Searching for "torn down"
    // from the report's position onwards proves that order, not just that both texts are there.
    const std::size_t report = output.find("\nthe check failed\n");
    ASSERT_NE(report, std::string::npos) << output;
    EXPECT_NE(output.find("torn down\n", report), std::string::npos) << output;
}

TEST(RunLoopTest, WithoutCaptureTheOutcomeCarriesNoOutputAndWithoutTimesNoTime) {
    Recorder recorder;
    RunOptions options;
    options.no_capture = true;
    std::vector<NumberedTest> tests;
    // Fails with a text, yet the output stays empty: with no_capture nothing is gathered for the
    // outcome.
    tests.push_back(test(0, "quiet", [] { return TestReturn("failure text"); }));
    run_tests(options, std::move(tests), {}, 1, recorder.handler(), ExecContext{});
    ASSERT_EQ(recorder.outcomes.size(), 1u);
    EXPECT_EQ(recorder.outcomes[0].stdout_bytes.to_string(), "");
    EXPECT_FALSE(recorder.outcomes[0].exec_time);
}

// At a thread limit the test runs on the thread that would have started its own: the loop's
// thread one at a time, a starting thread of the loop's when several run at once.
TEST(RunLoopTest, AtAThreadLimitTheTestRunsOnTheStartingThread) {
    for (const std::size_t concurrency : {1, 2}) {
        Recorder recorder;
        ExecContext context;
        // This error code is the one taken as a thread limit, on which the test runs in place
        // instead of failing the run.
        context.start_thread = [](std::string_view, std::size_t,
                                  std::function<void()>) -> platform::Thread {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        std::thread::id ran_on;
        std::optional<std::string> name;
        std::vector<NumberedTest> tests;
        tests.push_back(test(0, "here", [&] {
            ran_on = std::this_thread::get_id();
            name = platform::current_thread_name();
            return pass();
        }));
        run_tests(RunOptions{}, std::move(tests), {}, concurrency, recorder.handler(), context);
        // True on both sides for 1 and false on both sides for 2, where a starting thread ran the
        // body.
        EXPECT_EQ(ran_on == std::this_thread::get_id(), concurrency == 1) << concurrency;
        // The thread that ran the test was not made for it, so it does not bear its name. The
        // check also holds when the thread has no name at all.
        EXPECT_NE(name, "here") << concurrency;
        EXPECT_EQ(recorder.events, (std::vector<std::string>{"start here", "done here Ok"}))
            << concurrency;
    }
}

// Runs `body` on the calling thread with its failure report captured; returns the abort message.
std::string abort_message(const std::function<void()>& body) {
    auto buffer = std::make_shared<CaptureBuffer>();
    // The earlier sink is kept and put back after the call, so the caught panic's report does not
    // go to standard error and later output goes where it did before.
    const CaptureRef previous = set_capture_sink(buffer);
    std::string message;
    try {
        body();
    } catch (const Panic& panic) {
        // text() gives null for a payload that is not text; a panic raised with a message carries
        // text. If the body returns normally, the message stays empty.
        message = *panic.payload().text();
    }
    set_capture_sink(previous);
    return message;
}

TEST(RunLoopTest, AThreadThatCannotBeMadeForAnotherReasonAbortsTheRun) {
    Recorder recorder;
    ExecContext context;
    // Any code other than the thread-limit one would do here; it must not lead to the test running
    // in place.
    context.start_thread = [](std::string_view, std::size_t,
                              std::function<void()>) -> platform::Thread {
        throw std::system_error(std::make_error_code(std::errc::not_enough_memory));
    };
    // Several at once, the abort happens on a starting thread and reaches the loop's caller.
    for (const std::size_t concurrency : {1, 2}) {
        // Built anew for each round, as the call below moves the list away.
        std::vector<NumberedTest> tests;
        tests.push_back(test(0, "unstarted", pass));
        EXPECT_EQ(abort_message([&] {
                      run_tests(RunOptions{}, std::move(tests), {}, concurrency, recorder.handler(),
                                context);
                  }),
                  "failed to spawn thread to run test: " +
                      std::make_error_code(std::errc::not_enough_memory).message())
            << concurrency;
    }
}

// Several at once, the tests' threads are started from more threads than one, none of them the
// loop's own, and no more tests run at once than the thread count.
TEST(RunLoopTest, TestsStartFromSeveralThreadsAndNoMoreRunAtOnceThanTheThreadCount) {
    constexpr std::size_t concurrency = 4;
    std::mutex mutex;
    std::set<std::thread::id> starters;
    ExecContext context;
    // Notes which thread asks for a test's thread, then starts it as usual, so the run itself is
    // not changed.
    context.start_thread = [&](std::string_view name, std::size_t stack_size,
                               std::function<void()> body) {
        {
            // Several starting threads may call this at once. The lock is given up before the new
            // thread is started, so starts can still overlap.
            const std::lock_guard lock(mutex);
            starters.insert(std::this_thread::get_id());
        }
        return platform::Thread::start(name, stack_size, std::move(body));
    };
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    const auto body = [&] {
        // The count includes this test itself.
        const int now = ++running;
        // Raises `most` to `now` unless it is already as high. A failed exchange reloads `seen`:
        // with now 3 and seen 2, if another test has stored 4 in between, seen becomes 4 and the
        // loop ends without lowering it.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Keeps the tests alive long enough to overlap; with empty bodies they might run one after
        // another and the limit would not be tried.
        std::this_thread::sleep_for(2ms);
        --running;
        return pass();
    };
    // A deque leaves its elements in place when it grows, so the borrowed names stay valid. A
    // vector would move its strings on growing and leave the earlier pointers dangling.
    std::deque<std::string> names;
    std::vector<NumberedTest> tests;
    for (TestId id = 0; id < 40; ++id)
        tests.push_back(test(id, names.emplace_back("t" + std::to_string(id)).c_str(), body));
    Recorder recorder;
    run_tests(RunOptions{}, std::move(tests), {}, concurrency, recorder.handler(), context);
    EXPECT_EQ(recorder.outcomes.size(), 40u);
    // An upper bound, as scheduling may keep the full number from ever running together.
    EXPECT_LE(most.load(), static_cast<int>(concurrency));
    EXPECT_GT(starters.size(), 1u);
    // The loop's own thread must not be among the starters.
    EXPECT_EQ(starters.count(std::this_thread::get_id()), 0u);
}

TEST(RunLoopTest, ADynamicTestCannotRunInAChildProcess) {
    Recorder recorder;
    RunOptions options;
    // Chooses the child process strategy, in which a test given as a function object at run time
    // is refused with a panic.
    options.failure_aborts_process = true;
    std::vector<NumberedTest> tests;
    tests.push_back(test(0, "dynamic", pass));
    EXPECT_EQ(abort_message([&] {
                  run_tests(options, std::move(tests), {}, 1, recorder.handler(), ExecContext{});
              }),
              "Cannot run dynamic test fn out-of-process");
    EXPECT_EQ(run_strategy(options), RunStrategy::ChildProcess);
    // Outweighs failure_aborts_process, which is still set.
    options.force_run_in_process = true;
    EXPECT_EQ(run_strategy(options), RunStrategy::InProcess);
}

TEST(RunLoopTest, AThreadThatAbortsAfterReportingSuccessFailsTheTest) {
    // What the thread sent, whether something escaped its body afterwards, and the result expected
    // after the join.
    struct Case {
        TestResult reported;
        bool escaped;
        std::string expected;
    };
    // Only a reported success is turned into a failure; the other results stay as they were sent.
    const Case cases[] = {
        {result::Ok{}, true, "FailedWithMessage(panicked after reporting success)"},
        {result::Ok{}, false, "Ok"},
        {result::Failed{}, true, "Failed"},
        {result::Ignored{}, true, "Ignored"},
    };
    // The thread sends its outcome and then escapes (or not), as a test's thread does; the loops
    // take the outcome before the join, or (one test in flight) after it.
    for (const Case& c : cases) {
        for (const bool one_in_flight : {false, true}) {
            // Shared with the thread, which sets it after sending its outcome. A reader that has
            // the outcome but has not joined could still see false, so the flag counts only after
            // the join.
            auto escaped = std::make_shared<std::atomic<bool>>(false);
            auto channel = std::make_shared<CompletionChannel>();
            TestThread thread(
                platform::Thread::start("ends", 1 << 20,
                                        [escaped, e = c.escaped, channel, reported = c.reported] {
                                            TestOutcome outcome;
                                            outcome.result = reported;
                                            channel->send(std::move(outcome));
                                            *escaped = e;
                                        }),
                escaped);
            // The first way receives and joins within one call. In the second, receive() takes the
            // outcome while the thread may still be running, and the result must still be
            // corrected after the join.
            const TestOutcome finished =
                one_in_flight ? wait_for_only_test(std::move(thread), *channel)
                              : join_finished_test(std::move(thread), channel->receive());
            EXPECT_EQ(result_word(finished.result), c.expected)
                << (one_in_flight ? "one test in flight" : "outcome taken before the join");
        }
    }
}

} // namespace
} // namespace runner
