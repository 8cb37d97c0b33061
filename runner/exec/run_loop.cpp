#include "runner/exec/run_loop.h"

#include "runner/exec/timeout_queue.h"

#include <algorithm>
#include <vector>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

bool stops_run(const RunOptions& options, const TestResult& result) {
    return options.fail_fast && is_failure(result);
}

class RunLoop {
public:
    RunLoop(const RunOptions& options, const RunEventHandler& on_event, const ExecContext& context)
        : m_options(options), m_on_event(on_event), m_context(context),
          m_strategy(run_strategy(options)), m_channel(std::make_shared<CompletionChannel>()) {}

    bool run_sequentially(std::vector<NumberedTest> tests) {
        for (const NumberedTest& test : tests) {
            const TestEntry entry = entry_to_run(test.test, false);
            m_on_event(event::TestStarting{entry.desc, test.id});
            std::optional<TestThread> thread = start(test.id, entry, !m_options.run_tests);
            if (!complete(wait_for_only_test(std::move(thread), *m_channel)))
                return false;
        }
        return true;
    }

    bool run_concurrently(std::vector<NumberedTest> tests, std::size_t concurrency) {
        // A running test's thread, and its descriptor for a warning (shared with the thread). The
        // set is never larger than the thread count: a list searched from the front.
        struct Running {
            TestId id;
            std::optional<TestThread> thread;
            SharedDescriptor desc;
        };
        std::vector<Running> running;
        running.reserve(std::min(concurrency, tests.size()));
        const auto find_running = [&running](TestId id) {
            return std::find_if(running.begin(), running.end(),
                                [id](const Running& r) { return r.id == id; });
        };
        TimeoutQueue timeouts;
        std::size_t next = 0;
        std::size_t pending = 0;
        while (pending > 0 || next < tests.size()) {
            while (pending < concurrency && next < tests.size()) {
                const NumberedTest& test = tests[next++];
                const TestId id = test.id;
                const auto deadline =
                    TimeoutQueue::deadline_after(Clock::now(), m_context.warning_time);
                const TestEntry entry = entry_to_run(test.test, false);
                auto desc = std::make_shared<const TestDescriptor>(entry.desc);
                m_on_event(event::TestStarting{*desc, id});
                std::optional<TestThread> thread =
                    start_shared_test(m_options, !m_options.run_tests, id, desc, entry.fn,
                                      m_strategy, m_channel, m_context);
                running.push_back(Running{id, std::move(thread), std::move(desc)});
                timeouts.push(id, deadline);
                ++pending;
            }

            std::optional<TestOutcome> outcome;
            while (!outcome) {
                if (timeouts.empty()) {
                    outcome = m_channel->receive();
                    break;
                }
                const auto deadline = timeouts.front_deadline();
                outcome = deadline == Clock::time_point::max() ? m_channel->receive()
                                                               : m_channel->receive_until(deadline);
                for (const TestId id : timeouts.pop_expired(Clock::now())) {
                    if (const auto slot = find_running(id); slot != running.end())
                        m_on_event(event::TestTimedOut{*slot->desc, id});
                }
            }

            const auto slot = find_running(outcome->test_id);
            std::optional<TestThread> thread;
            if (slot != running.end()) {
                thread = std::move(slot->thread);
                running.erase(slot);
            }
            --pending;
            if (!complete(join_finished_test(std::move(thread), std::move(*outcome))))
                return false; // the tests still running are left to themselves
        }
        return true;
    }

    void run_benchmarks(std::vector<NumberedTest> benchmarks) {
        for (const NumberedTest& benchmark : benchmarks) {
            const TestEntry entry = entry_to_run(benchmark.test, true);
            m_on_event(event::TestStarting{entry.desc, benchmark.id});
            std::optional<TestThread> thread = start(benchmark.id, entry, false);
            m_on_event(event::TestCompleted{wait_for_only_test(std::move(thread), *m_channel)});
        }
    }

private:
    std::optional<TestThread> start(TestId id, const TestEntry& entry, bool force_ignore) {
        return start_test(m_options, force_ignore, id, entry, m_strategy, m_channel, m_context);
    }

    // Reports a finished test; false when it stops the run.
    bool complete(TestOutcome outcome) {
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
    const bool finished = concurrency <= 1 ? loop.run_sequentially(std::move(tests))
                                           : loop.run_concurrently(std::move(tests), concurrency);
    if (finished && options.run_benchmarks)
        loop.run_benchmarks(std::move(benchmarks));
}

} // namespace runner
