#pragma once

#include "platform/thread.h"
#include "runner/cli/options.h"
#include "runner/core/capture.h"
#include "runner/core/current_test.h"
#include "runner/core/records.h"
#include "runner/exec/channel.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// Starting one test: on a thread of its own named after it, in this process or in a child copy of
// the executable, and judging how it ended.
namespace runner {

using CompletionChannel = Channel<TestOutcome>;
// Each started test holds one and sends exactly one outcome over it.
using CompletionSender = std::shared_ptr<CompletionChannel>;

// InProcess: the body runs on a thread of the runner. ChildProcess: the body runs in a child copy
// of the executable (tests built so that a failure aborts the whole process).
enum class RunStrategy { InProcess, ChildProcess };

RunStrategy run_strategy(const RunOptions& options);

// Makes a thread; the would-block failure (std::errc::resource_unavailable_try_again) means a
// thread limit was hit.
using ThreadStarter = std::function<platform::Thread(std::string_view name, std::size_t stack_size,
                                                     std::function<void()> body)>;

// What a run needs besides its options.
struct ExecContext {
    // The executable's path (the first process argument), started for ChildProcess.
    std::string program_path;
    // A running test is reported once with TestTimedOut after this long (concurrent loop only);
    // tests of the loop shorten it.
    Duration warning_time = long_test_warning;
    ThreadStarter start_thread = &platform::Thread::start;
    // Makes the capture buffer of a test that runs in this process; empty: a buffer that keeps
    // the output for the outcome.
    std::function<CaptureRef(TestId)> make_capture_buffer;
};

// The thread of a running test.
class TestThread {
public:
    TestThread(platform::Thread thread, std::shared_ptr<const std::atomic<bool>> escaped)
        : m_thread(std::move(thread)), m_escaped(std::move(escaped)) {}
    // Waits for the thread; true when an abort escaped its body (after its outcome was sent).
    bool join();

private:
    platform::Thread m_thread;
    std::shared_ptr<const std::atomic<bool>> m_escaped;
};

// Starts one test. An ignored test (force_ignore or its `ignore` flag) is reported Ignored at once
// and a benchmark runs on the calling thread; both give no thread. When no thread can be made for
// a thread limit, the test runs on the calling thread too. Aborts (panics) the calling thread for
// a dynamic test under ChildProcess and when a thread cannot be made for another reason.
std::optional<TestThread> start_test(const RunOptions& options, bool force_ignore, TestId id,
                                     TestEntry entry, RunStrategy strategy, CompletionSender sender,
                                     const ExecContext& context);

// A descriptor shared by the run loop and the thread of its test, so that neither copies it.
using SharedDescriptor = std::shared_ptr<const TestDescriptor>;

// start_test for a descriptor that the caller keeps too.
std::optional<TestThread> start_shared_test(const RunOptions& options, bool force_ignore, TestId id,
                                            SharedDescriptor desc, const TestFn& fn,
                                            RunStrategy strategy, CompletionSender sender,
                                            const ExecContext& context);

// The body of a test thread under InProcess: runs the test with `buffer` as its capture buffer
// (when `capture`) and `test` as the thread's test (current_test.h), and sends `outcome`, whose
// test id and descriptor are filled in, completed. A failure of a thread that the test started
// through spawn_thread fails a test that returned.
void run_in_process(TestOutcome outcome, bool capture, const CaptureRef& buffer,
                    const TestContextRef& test, const std::optional<TimeOptions>& time_options,
                    const std::function<TestReturn()>& test_fn, const CompletionSender& sender);

// The body of a test thread under ChildProcess: runs the test in a child copy of `program` and
// sends the outcome. A child still running after `timeout` is ended and its test fails as timed
// out; a child that a signal ended has the signal in its output.
void run_in_child(TestId id, const TestDescriptor& desc, bool capture,
                  const std::optional<TimeOptions>& time_options,
                  const std::optional<Duration>& timeout, bool bench_benchmarks,
                  const std::string& program, const CompletionSender& sender);

// Waits for a finished test's thread; a pass whose thread then aborted becomes a failure.
TestOutcome join_finished_test(std::optional<TestThread> thread, TestOutcome outcome);

// join_finished_test for the one test in flight: waits for its thread's end first, by which time
// its outcome is in the channel, so that the caller sleeps once a test instead of twice (once for
// the outcome and once more for the end).
TestOutcome wait_for_only_test(std::optional<TestThread> thread, CompletionChannel& channel);

} // namespace runner
