#include "runner/exec/start_test.h"

#include "platform/process.h"
#include "runner/bench/run_benchmark.h"
#include "runner/core/capture.h"
#include "runner/core/child_protocol.h"
#include "runner/core/env_names.h"
#include "runner/core/error_text.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/exec/evaluate.h"
#include "runner/exec/process_end.h"

#include <cstdint>
#include <exception>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

SourceLocation location_of(const TestDescriptor& desc) {
    return SourceLocation::at(desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                              static_cast<std::uint32_t>(desc.start_col));
}

// Calls the test function; an abort stops here, its report already written. A foreign exception
// is reported here, at the test's own source location unless a check names a closer one. A
// returned failure text is written into the output, where it is the only trace of the reason.
TestEnding call_test(const TestDescriptor& desc, const std::function<TestReturn()>& test_fn) {
    try {
        if (TestReturn failure = test_fn()) {
            report_returned_failure(*failure);
            return PanicPayload{std::move(*failure)};
        }
        return std::nullopt;
    } catch (const Panic& panic) {
        return panic.payload();
    } catch (...) {
        if (handling_thread_exit())
            throw; // run_in_process reports it
        return report_foreign_exception(std::current_exception(), location_of(desc));
    }
}

std::optional<Duration> elapsed_since(const std::optional<Clock::time_point>& start) {
    if (!start)
        return std::nullopt;
    return std::chrono::duration_cast<Duration>(Clock::now() - *start);
}

// The function a test thread calls: the test itself, or a benchmark body run once.
std::function<TestReturn()> test_function(const TestFn& fn) {
    struct Visitor {
        std::function<TestReturn()> operator()(const StaticTest& t) const { return t.fn; }
        std::function<TestReturn()> operator()(const DynamicTest& t) const { return *t.fn; }
        std::function<TestReturn()> operator()(const StaticBenchAsTest& t) const {
            return [f = t.fn] { return run_once(f); };
        }
        std::function<TestReturn()> operator()(const DynamicBenchAsTest& t) const {
            return [f = t.fn] { return run_once(*f); };
        }
        std::function<TestReturn()> operator()(const StaticBench&) const { return {}; }
        std::function<TestReturn()> operator()(const DynamicBench&) const { return {}; }
    };
    return std::visit(Visitor{}, fn);
}

bool is_dynamic(const TestFn& fn) {
    return std::holds_alternative<DynamicTest>(fn) ||
           std::holds_alternative<DynamicBenchAsTest>(fn);
}

BenchFn bench_function(const TestFn& fn) {
    if (const auto* bench = std::get_if<StaticBench>(&fn))
        return bench->fn;
    return *std::get<DynamicBench>(fn).fn;
}

// A started test: what its thread runs, and whether an abort escaped the thread's body. The run
// loop makes everything here, so that a passing test's thread neither allocates nor frees memory:
// a thread that does sets up a cache of the allocator's, and takes it down again as it ends.
struct StartedTest {
    // A constructor rather than parenthesised aggregate initialisation, which Clang 14 lacks.
    StartedTest(TestId test, SharedDescriptor descriptor, bool capture_output, bool runs_in_process,
                std::optional<TimeOptions> times, std::function<TestReturn()> function,
                bool benchmarks, std::string program_path, std::optional<Duration> limit,
                CompletionSender completion)
        : id(test), desc(std::move(descriptor)), capture(capture_output),
          in_process(runs_in_process), time_options(std::move(times)), test_fn(std::move(function)),
          run_benchmarks(benchmarks), program(std::move(program_path)), timeout(limit),
          sender(std::move(completion)) {}

    TestId id;
    SharedDescriptor desc;
    bool capture;
    bool in_process;
    std::optional<TimeOptions> time_options;
    std::function<TestReturn()> test_fn; // in process
    bool run_benchmarks;                 // in a child
    std::string program;                 // in a child
    std::optional<Duration> timeout;     // in a child
    CompletionSender sender;
    std::atomic<bool> escaped = false;
    TestContext context{id};            // shared with the threads the test starts
    CaptureRef buffer;                  // in process
    std::optional<TestOutcome> outcome; // in process: its id and descriptor filled in
    // The thread's share, which the thread takes as it starts: the function that starts it then
    // holds a plain pointer, small enough to be kept without an allocation of its own.
    std::shared_ptr<StartedTest> for_thread;

    // Runs the test once, on whichever thread calls it; `self` owns this block, which the threads
    // that the test starts keep alive through the test's context.
    void run(const std::shared_ptr<StartedTest>& self) {
        if (in_process)
            run_in_process(std::move(*outcome), capture, buffer, TestContextRef(self, &context),
                           time_options, test_fn, sender);
        else
            run_in_child(id, *desc, capture, time_options, timeout, run_benchmarks, program,
                         sender);
    }

    void run_on_own_thread() {
        const std::shared_ptr<StartedTest> self = std::move(for_thread);
        set_current_thread_name(desc->name.text());
        try {
            run(self);
        } catch (const Panic&) {
            escaped = true;
        } catch (...) {
            if (handling_thread_exit())
                throw; // on to the thread's end, its outcome sent
            report_foreign_exception(std::current_exception(), location_of(*desc));
            escaped = true;
        }
    }
};

} // namespace

RunStrategy run_strategy(const RunOptions& options) {
    return options.failure_aborts_process && !options.force_run_in_process
               ? RunStrategy::ChildProcess
               : RunStrategy::InProcess;
}

bool TestThread::join() {
    m_thread.join();
    return m_escaped->load();
}

std::optional<TestThread> start_test(const RunOptions& options, bool force_ignore, TestId id,
                                     TestEntry entry, RunStrategy strategy, CompletionSender sender,
                                     const ExecContext& context) {
    return start_shared_test(options, force_ignore, id,
                             std::make_shared<const TestDescriptor>(std::move(entry.desc)),
                             entry.fn, strategy, std::move(sender), context);
}

std::optional<TestThread> start_shared_test(const RunOptions& options, bool force_ignore, TestId id,
                                            SharedDescriptor desc, const TestFn& fn,
                                            RunStrategy strategy, CompletionSender sender,
                                            const ExecContext& context) {
    if (force_ignore || desc->ignore) {
        sender->send(TestOutcome{id, *desc, result::Ignored{}, std::nullopt, {}});
        return std::nullopt;
    }
    const bool capture = !options.no_capture;
    if (is_benchmark_kind(fn)) {
        const auto test = std::make_shared<TestContext>(id);
        const TestContextScope test_scope(test);
        TestOutcome outcome = run_benchmark(id, *desc, bench_function(fn), capture);
        // A check that went on, or a thread it started, failed the benchmark.
        if (test->failure_gone_on())
            outcome.result = result::Failed{};
        sender->send(std::move(outcome));
        return std::nullopt;
    }
    if (strategy == RunStrategy::ChildProcess && is_dynamic(fn))
        panic("Cannot run dynamic test fn out-of-process");

    // One block holds what the test's thread needs and the flag the join reads; the thread and the
    // run loop share it, so starting a test copies none of the descriptor's strings.
    const bool in_process = strategy == RunStrategy::InProcess;
    auto started = std::make_shared<StartedTest>(
        id, std::move(desc), capture, in_process, options.time_options,
        in_process ? test_function(fn) : std::function<TestReturn()>(), options.run_benchmarks,
        in_process ? std::string() : context.program_path, options.test_timeout, std::move(sender));
    if (in_process) {
        started->buffer = context.make_capture_buffer ? context.make_capture_buffer(id)
                                                      : std::make_shared<CaptureBuffer>();
        started->outcome.emplace(TestOutcome{id, *started->desc, {}, std::nullopt, {}});
    }
    started->for_thread = started;
    try {
        const std::string_view name = started->desc->name.text();
        return TestThread(
            context.start_thread(name, thread_stack_size(),
                                 [test = started.get()] { test->run_on_own_thread(); }),
            std::shared_ptr<const std::atomic<bool>>(started, &started->escaped));
    } catch (const std::system_error& error) {
        started->for_thread.reset();
        if (error.code() != std::errc::resource_unavailable_try_again)
            panic("failed to spawn thread to run test: " + error.code().message());
    } catch (...) {
        started->for_thread.reset();
        throw;
    }
    started->run(started); // out of threads: the test runs here, to its end
    return std::nullopt;
}

void run_in_process(TestOutcome outcome, bool capture, const CaptureRef& buffer,
                    const TestContextRef& test, const std::optional<TimeOptions>& time_options,
                    const std::function<TestReturn()>& test_fn, const CompletionSender& sender) {
    const TestDescriptor& desc = outcome.descriptor;
    TestEnding ending;
    std::optional<Duration> exec_time;
    try {
        std::optional<CaptureScope> scope;
        if (capture)
            scope.emplace(buffer);
        const TestContextScope test_scope(test);
        const BoundaryScope boundary(desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                                     static_cast<std::uint32_t>(desc.start_col));
        std::optional<Clock::time_point> start;
        if (time_options)
            start = Clock::now();
        ending = call_test(desc, test_fn);
        exec_time = elapsed_since(start);
    } catch (...) {
        if (!handling_thread_exit())
            throw;
        // The test's thread ends here and never returns: it fails, told now.
        buffer->append("\n" + thread_exit_text() + "\n");
        outcome.result = result::Failed{};
        outcome.stdout_bytes = buffer->take();
        sender->send(std::move(outcome));
        throw;
    }
    // A helper thread that failed while the test ran, or a check that went on, fails the test as
    // an abort of its own would; its failure report is in the output already.
    if (!ending && test)
        ending = test->failure_gone_on();
    outcome.result = evaluate_result(desc, ending, time_options, exec_time);
    outcome.exec_time = exec_time;
    outcome.stdout_bytes = buffer->take();
    sender->send(std::move(outcome));
}

namespace {

// What the child said about its end last, when it said why: the abort line of a failure that
// cannot unwind, after which the platform's fail-fast abort ends the child (SIGABRT on POSIX).
bool says_why_it_aborted(std::string_view err) {
    constexpr std::string_view abort_line = "thread caused non-unwinding panic. aborting.\n";
    return err.size() >= abort_line.size() &&
           err.substr(err.size() - abort_line.size()) == abort_line;
}

} // namespace

void run_in_child(TestId id, const TestDescriptor& desc, bool capture,
                  const std::optional<TimeOptions>& time_options,
                  const std::optional<Duration>& timeout, bool bench_benchmarks,
                  const std::string& program, const CompletionSender& sender) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.env.emplace_back(env::invoke, std::string(desc.name.text()));
    if (bench_benchmarks)
        launch.env.emplace_back(env::bench, "1");
    launch.stdin_mode = platform::StdioMode::Null;
    launch.stdout_mode = capture ? platform::StdioMode::Pipe : platform::StdioMode::Inherit;
    launch.stderr_mode = launch.stdout_mode;

    const auto launched = Clock::now();
    std::optional<Clock::time_point> start;
    if (time_options)
        start = launched;
    platform::ChildOutput output;
    std::optional<int> signal;
    try {
        platform::ChildProcess child = platform::ChildProcess::start(launch);
        output = timeout ? child.collect_until(launched + *timeout) : child.collect();
        signal = child.end_signal();
    } catch (const std::system_error& error) {
        sender->send(TestOutcome{id, desc, result::Failed{}, std::nullopt,
                                 CapturedOutput("Failed to spawn " + program +
                                                " as child for test: " + debug_rendering(error))});
        return;
    }
    const std::optional<Duration> exec_time = elapsed_since(start);

    std::string bytes = std::move(output.out);
    if (!bytes.empty() && bytes.back() != '\n')
        bytes += '\n';
    bytes += "---- " + std::string(desc.name.text()) + " stderr ----\n";
    bytes += output.err;

    TestResult result = result::Failed{};
    const bool returned_in_child = !signal && (output.exit_code == child_protocol::success_status ||
                                               output.exit_code == child_protocol::failure_status);
    if (desc.ends_process.mode != EndsProcess::Mode::No && !output.ended_at_deadline) {
        // A death test: the child's own statuses say that it came back from the test.
        if (returned_in_child)
            result = did_not_end_process(desc);
        else if (std::optional<std::string> wrong =
                     wrong_end(desc.ends_process, {output.exit_code, signal}, bytes))
            result = result::FailedWithMessage{std::move(*wrong)};
        else
            result = result::Ok{};
        if (!says_why_it_aborted(output.err) && !returned_in_child)
            bytes += "\nthe test's process " + process_end_text({output.exit_code, signal}) + "\n";
    } else if (output.ended_at_deadline) {
        bytes += "\n" + timed_out_text(*timeout) + "\n";
    } else if (signal) {
        // A POSIX child ended by a signal has no exit code; the fail-fast abort is SIGABRT there.
        if (!says_why_it_aborted(output.err))
            bytes += "\nthe test's process " + process_end_text({std::nullopt, signal}) + "\n";
    } else if (output.exit_code) {
        const int status = *output.exit_code;
        if (status == child_protocol::success_status)
            result = apply_time_limit(result::Ok{}, desc, time_options, exec_time);
        else if (static_cast<std::uint32_t>(status) != child_protocol::fail_fast_status)
            result = result::FailedWithMessage{"got unexpected return code " +
                                               std::to_string(static_cast<std::int32_t>(status))};
    }
    sender->send(
        TestOutcome{id, desc, std::move(result), exec_time, CapturedOutput(std::move(bytes))});
}

namespace {

void fail_pass_that_escaped(bool escaped, TestOutcome& outcome) {
    if (escaped && std::holds_alternative<result::Ok>(outcome.result))
        outcome.result = result::FailedWithMessage{"panicked after reporting success"};
}

} // namespace

TestOutcome join_finished_test(std::optional<TestThread> thread, TestOutcome outcome) {
    fail_pass_that_escaped(thread && thread->join(), outcome);
    return outcome;
}

TestOutcome wait_for_only_test(std::optional<TestThread> thread, CompletionChannel& channel) {
    const bool escaped = thread && thread->join();
    TestOutcome outcome = channel.receive();
    fail_pass_that_escaped(escaped, outcome);
    return outcome;
}

} // namespace runner
