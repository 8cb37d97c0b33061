/*
 * Drives a whole run: the tests first, then the benchmarks, with a starting and a completed event
 * around each of those it runs itself. With a concurrency of at most 1 the tests go through
 * RunLoop on the calling thread; above that run_concurrently takes them and RunLoop serves the
 * benchmarks. Both ways return whether the run went to its end, and that decides whether
 * benchmarks follow.
 */
#include "runner/exec/run_loop.h"

#include "runner/exec/starting_threads.h"

#include <vector>

namespace runner {

namespace {

bool stops_run(const RunOptions& options, const TestResult& result) {
    return options.fail_fast && is_failure(result);
}

// Keeps references to the caller's options, handler and context, so it must not outlive the call
// that made it. One channel serves every start; as each outcome is awaited before the next start,
// the outcome received belongs to the test just started.
class RunLoop {
public:
    RunLoop(const RunOptions& options, const RunEventHandler& on_event, const ExecContext& context)
        : m_options(options), m_on_event(on_event), m_context(context),
          m_strategy(run_strategy(options)), m_channel(std::make_shared<CompletionChannel>()) {}

    bool run_sequentially(std::vector<NumberedTest> tests) {
        for (const NumberedTest& test : tests) {
            const TestEntry entry = entry_to_run(test.test, false);
            m_on_event(event::TestStarting{entry.desc, test.id});
            // With run_tests off the test is still started, but with force_ignore set.
            std::optional<TestThread> thread = start(test.id, entry, !m_options.run_tests);
            if (!complete(wait_for_only_test(std::move(thread), *m_channel)))
                return false;
        }
        return true;
    }

    void run_benchmarks(std::vector<NumberedTest> benchmarks) {
        for (const NumberedTest& benchmark : benchmarks) {
            const TestEntry entry = entry_to_run(benchmark.test, true);
            m_on_event(event::TestStarting{entry.desc, benchmark.id});
            std::optional<TestThread> thread = start(benchmark.id, entry, false);
            // The result is not checked against fail_fast, so a failed benchmark does not stop the
            // later ones.
            m_on_event(event::TestCompleted{wait_for_only_test(std::move(thread), *m_channel)});
        }
    }

private:
    std::optional<TestThread> start(TestId id, const TestEntry& entry, bool force_ignore) {
        return start_test(m_options, force_ignore, id, entry, m_strategy, m_channel, m_context);
    }

    // Reports a finished test; false when it stops the run.
    bool complete(TestOutcome outcome) {
        // Must be worked out before the outcome is moved into the event.
        const bool stop = stops_run(m_options, outcome.result);
        m_on_event(RunEvent(event::TestCompleted{std::move(outcome)}));
        return !stop;
    }

    const RunOptions& m_options;
    const RunEventHandler& m_on_event;
    const ExecContext& m_context;
    RunStrategy m_strategy;
    CompletionSender m_channel;
};

} // namespace

void run_tests(const RunOptions& options, std::vector<NumberedTest> tests,
               std::vector<NumberedTest> benchmarks, std::size_t concurrency,
               const RunEventHandler& on_event, const ExecContext& context) {
    RunLoop loop(options, on_event, context);
    // A concurrency of 0 is treated like 1.
    const bool finished = concurrency <= 1 ? loop.run_sequentially(std::move(tests))
                                           : run_concurrently(options, std::move(tests),
                                                              concurrency, on_event, context);
    if (finished && options.run_benchmarks)
        loop.run_benchmarks(std::move(benchmarks));
}

} // namespace runner
