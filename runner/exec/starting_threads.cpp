#include "runner/exec/starting_threads.h"

#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/exec/timeout_queue.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// What the starting threads and the calling thread share. A test left running when the run stops
// keeps it alive through its starting thread, which then touches nothing but this block: the
// options and the context are copies, and the handler is called only while the run goes on.
struct Run {
    Run(const RunOptions& run_options, std::vector<NumberedTest> run_tests,
        const RunEventHandler& handler, const ExecContext& exec_context)
        : options(run_options), context(exec_context), strategy(run_strategy(run_options)),
          tests(std::move(run_tests)), on_event(&handler) {}

    const RunOptions options;
    const ExecContext context;
    const RunStrategy strategy;
    const std::vector<NumberedTest> tests;

    // Under `mutex`: the handler's calls and everything below.
    std::mutex mutex;
    std::condition_variable changed; // a test finished or the run stopped
    const RunEventHandler* on_event;
    std::size_t next = 0;
    std::size_t finished = 0;
    bool stopped = false; // fail-fast, or `error`
    std::exception_ptr error;
    // The running tests' descriptors, for a warning: never more than the thread count, a list
    // searched from the front.
    struct Running {
        TestId id;
        SharedDescriptor desc;
    };
    std::vector<Running> running;
    TimeoutQueue timeouts;

    // Sends an event while the run goes on; a throw stops the run.
    void report(RunEvent&& event) {
        try {
            (*on_event)(std::move(event));
        } catch (...) {
            stop_for(std::current_exception());
        }
    }

    void stop_for(std::exception_ptr cause) {
        if (!error)
            error = std::move(cause);
        stopped = true;
        changed.notify_all();
    }

    bool done() const { return stopped || finished == tests.size(); }
};

// A starting thread's loop; `own` is the channel its tests send their outcomes over.
void serve(Run& run, const CompletionSender& own) {
    std::unique_lock lock(run.mutex);
    while (!run.stopped && run.next < run.tests.size()) {
        const NumberedTest& test = run.tests[run.next++];
        const TestId id = test.id;
        TestEntry entry = entry_to_run(test.test, false);
        auto desc = std::make_shared<const TestDescriptor>(std::move(entry.desc));
        // Every deadline is as far from its start: only the first one to watch is news.
        if (run.timeouts.empty())
            run.changed.notify_all();
        run.timeouts.push(id, TimeoutQueue::deadline_after(Clock::now(), run.context.warning_time));
        run.running.push_back(Run::Running{id, desc});
        run.report(event::TestStarting{*desc, id});
        if (run.stopped)
            return;
        lock.unlock();

        std::optional<TestOutcome> outcome;
        try {
            std::optional<TestThread> thread =
                start_shared_test(run.options, !run.options.run_tests, id, std::move(desc),
                                  entry.fn, run.strategy, own, run.context);
            outcome = wait_for_only_test(std::move(thread), *own);
        } catch (...) {
            if (handling_thread_exit()) {
                // The test ran here (no thread could be made for it) and is ending this thread:
                // its outcome is sent; the run stops, with nobody left to report it.
                lock.lock();
                run.stop_for(std::make_exception_ptr(std::runtime_error(
                    "a test that ran on its starting thread ended that thread")));
                throw;
            }
            lock.lock();
            run.stop_for(std::current_exception());
            return;
        }

        lock.lock();
        if (run.stopped)
            return;
        const auto slot = std::find_if(run.running.begin(), run.running.end(),
                                       [id](const Run::Running& r) { return r.id == id; });
        if (slot != run.running.end())
            run.running.erase(slot);
        const bool stop = run.options.fail_fast && is_failure(outcome->result);
        run.report(RunEvent(event::TestCompleted{std::move(*outcome)}));
        ++run.finished;
        if (stop)
            run.stopped = true;
        if (run.done())
            run.changed.notify_all();
    }
}

} // namespace

bool run_concurrently(const RunOptions& options, std::vector<NumberedTest> tests,
                      std::size_t concurrency, const RunEventHandler& on_event,
                      const ExecContext& context) {
    const auto run = std::make_shared<Run>(options, std::move(tests), on_event, context);
    std::vector<platform::Thread> starters;
    const std::size_t count = std::min(concurrency, run->tests.size());
    starters.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        try {
            starters.push_back(platform::Thread::start("test starter", thread_stack_size(), [run] {
                serve(*run, std::make_shared<CompletionChannel>());
            }));
        } catch (const std::system_error&) {
            break; // fewer at once
        } catch (...) {
            // The threads made so far must not report once this call has left.
            const std::lock_guard lock(run->mutex);
            run->stopped = true;
            throw;
        }
    }
    if (starters.empty())
        serve(*run, std::make_shared<CompletionChannel>());

    std::unique_lock lock(run->mutex);
    while (!run->done()) {
        if (run->timeouts.empty()) {
            run->changed.wait(lock);
            continue;
        }
        const auto deadline = run->timeouts.front_deadline();
        if (deadline == Clock::time_point::max())
            run->changed.wait(lock);
        else
            run->changed.wait_until(lock, deadline);
        for (const TestId id : run->timeouts.pop_expired(Clock::now())) {
            const auto slot = std::find_if(run->running.begin(), run->running.end(),
                                           [id](const Run::Running& r) { return r.id == id; });
            if (slot != run->running.end() && !run->stopped)
                run->report(event::TestTimedOut{*slot->desc, id});
        }
    }
    const bool stopped = run->stopped;
    const bool idle = run->finished == run->next;
    // Taken out, so that the exception ends on this thread, whichever thread lets go of the run.
    const std::exception_ptr error = std::exchange(run->error, nullptr);
    lock.unlock();
    // Tests still running keep their starting threads; idle ones end now.
    for (platform::Thread& starter : starters) {
        if (idle)
            starter.join();
        else
            starter.detach();
    }
    if (error)
        std::rethrow_exception(error);
    return !stopped;
}

} // namespace runner
