#include "runner/supervise/worker.h"

#include "platform/side_pipes.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "runner/core/capture.h"
#include "runner/core/env_names.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/exec/run_loop.h"
#include "runner/select/run_list.h"
#include "runner/supervise/last_words.h"
#include "runner/supervise/messages.h"
#include "runner/supervise/shared_state.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

namespace runner::supervise {

namespace {

constexpr int failure_status = 101;

// The side pipes in the order the run made them.
enum Pipe : std::size_t { commands_pipe, events_pipe, last_words_pipe, pipe_count };

void write_error(std::string_view message) {
    try {
        platform::write_std(platform::StdStream::Err, "error: " + std::string(message) + "\n");
    } catch (const std::system_error&) {
    }
}

// Tests that fail-fast left running may still use the program's static data: the worker ends
// without destroying it, its output flushed.
[[noreturn]] void end_now(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// What the worker tells the run. The main thread's frames (starts, warnings, outcomes) wait, and
// a thread of the writer's own sends what waits at most a hundredth of a second later, so that a
// run of short tests costs a write every hundredth of a second rather than a write a test (and
// the run's sleep and wake-up that go with each). The run learns of a start without the frame:
// the test's slot in their shared memory says it at once.
class EventWriter {
public:
    explicit EventWriter(platform::SidePipeEnd& pipe) : m_pipe(pipe) {}

    // Starts the thread that sends what waits; never joined, the writer never destroyed.
    void start_sending() {
        std::thread([this] { send_waiting(); }).detach();
    }

    // Writes the frame at once, after what waits.
    void send_now(std::string_view frame) {
        const std::lock_guard lock(m_mutex);
        write_waiting();
        m_pipe.write_all(frame);
    }

    // The frame goes with the next write.
    void queue(std::string_view frame) {
        const std::lock_guard lock(m_mutex);
        const bool was_empty = m_pending.empty();
        m_pending.append(frame);
        if (was_empty)
            m_waiting.notify_one();
    }

    // Writes what waits now.
    void flush() {
        const std::lock_guard lock(m_mutex);
        write_waiting();
    }

private:
    static constexpr std::chrono::milliseconds delay{10};

    void write_waiting() {
        if (m_pending.empty())
            return;
        m_pipe.write_all(m_pending);
        m_pending.clear();
    }

    void send_waiting() {
        try {
            std::unique_lock lock(m_mutex);
            for (;;) {
                m_waiting.wait(lock, [this] { return !m_pending.empty(); });
                // What comes meanwhile goes in the same write.
                lock.unlock();
                std::this_thread::sleep_for(delay);
                lock.lock();
                write_waiting();
            }
        } catch (const std::system_error&) {
            // The run has gone: nobody is left to report to.
            end_now(failure_status);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_waiting;
    platform::SidePipeEnd& m_pipe;
    std::string m_pending;
};

// What the run tells the worker: the plan, then a go for each start when it asked to give them,
// and word that it drained the output ring when the worker asked it to. Once the plan is in, a
// thread of its own reads the pipe to its end, which comes when the run has gone (it closes the
// pipe only after the worker has ended): the worker then ends too, rather than run on with nobody
// to report to.
class Commands {
public:
    explicit Commands(platform::SidePipeEnd& pipe) : m_pipe(pipe) {}
    Commands(const Commands&) = delete;
    Commands& operator=(const Commands&) = delete;

    std::optional<WorkerPlan> plan() {
        try {
            std::optional<wire::FrameReader> frame = next();
            return frame ? decode_plan(*frame) : std::nullopt;
        } catch (const wire::CorruptChannel&) {
            return std::nullopt;
        }
    }

    // Starts the thread that reads on; it is never joined, the object never destroyed.
    void watch() {
        std::thread([this] {
            try {
                while (std::optional<wire::FrameReader> frame = next()) {
                    const std::lock_guard lock(m_mutex);
                    if (is_go(*frame))
                        ++m_gos;
                    else if (is_drained(*frame))
                        ++m_drains;
                    m_changed.notify_all();
                }
            } catch (const std::system_error&) {
            } catch (const wire::CorruptChannel&) {
            }
            end_now(failure_status);
        }).detach();
    }

    void await_go() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_gos > 0; });
        --m_gos;
    }

    std::size_t drains() {
        const std::lock_guard lock(m_mutex);
        return m_drains;
    }

    // Until the run has drained the ring once more than `seen` times.
    void await_drain_after(std::size_t seen) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_drains > seen; });
    }

private:
    // The next frame; nothing when the run has closed the pipe.
    std::optional<wire::FrameReader> next() {
        for (;;) {
            if (std::optional<wire::FrameReader> frame = m_stream.next())
                return frame;
            char buffer[4096];
            const std::size_t got = m_pipe.read(buffer, sizeof buffer);
            if (got == 0)
                return std::nullopt;
            m_stream.add({buffer, got});
        }
    }

    platform::SidePipeEnd& m_pipe;
    wire::FrameStream m_stream;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_gos = 0;
    std::size_t m_drains = 0;
};

// The output of the worker's tests, into the memory shared with the run, from any thread. When
// the ring is full the writer asks the run to drain it and waits.
class OutputWriter {
public:
    OutputWriter(SharedState& state, EventWriter& events, Commands& commands)
        : m_state(state), m_events(events), m_commands(commands) {}

    // Half full, the ring is to be drained while the test goes on writing into the other half;
    // full, the test waits for that drain.
    void write(TestId id, std::string_view bytes) {
        const std::lock_guard lock(m_mutex);
        while (!bytes.empty()) {
            const std::size_t stored = m_state.append(id, bytes);
            bytes.remove_prefix(stored);
            if (stored == 0) {
                ask_for_drain();
                m_commands.await_drain_after(m_asked_at);
            } else if (m_state.unread_bytes() >= SharedState::ring_capacity / 2) {
                ask_for_drain();
            }
        }
    }

private:
    // Once until the run has answered.
    void ask_for_drain() {
        const std::size_t drains = m_commands.drains();
        if (m_asked && drains == m_asked_at)
            return;
        m_asked = true;
        m_asked_at = drains;
        m_events.send_now(encode_drain_asked());
    }

    std::mutex m_mutex;
    SharedState& m_state;
    EventWriter& m_events;
    Commands& m_commands;
    bool m_asked = false;
    std::size_t m_asked_at = 0; // the run's drains when this writer last asked
};

// Which test each of the worker's threads runs, for the run to read should the worker die.
class RunningSlots {
public:
    explicit RunningSlots(SharedState& state) : m_state(state), m_ids(state.slot_count()) {}

    void started(TestId id) {
        const auto free = std::find(m_ids.begin(), m_ids.end(), std::nullopt);
        if (free == m_ids.end())
            return; // more at once than the plan said: the run learns of it from the start
        *free = id;
        m_state.set_running(static_cast<std::size_t>(free - m_ids.begin()), id);
    }

    void finished(TestId id) {
        const auto slot = std::find(m_ids.begin(), m_ids.end(), id);
        if (slot == m_ids.end())
            return;
        *slot = std::nullopt;
        m_state.set_running(static_cast<std::size_t>(slot - m_ids.begin()), std::nullopt);
    }

private:
    SharedState& m_state;
    std::vector<std::optional<TestId>> m_ids;
};

// A failure that cannot unwind ends the worker here, after its report, with the abort line in the
// test's output rather than on the console, and the run told before the fail-fast abort (which no
// handler sees). Threads that a capturing test starts capture into the test's output.
class WorkerHooks {
public:
    explicit WorkerHooks(bool capture) {
        ReportHook previous = current_report_hook();
        set_report_hook([previous](const PanicInfo& info) {
            previous(info);
            if (info.can_unwind)
                return;
            constexpr std::string_view abort_line =
                "thread caused non-unwinding panic. aborting.\n";
            if (const CaptureRef sink = current_capture_sink()) {
                sink->append(abort_line);
            } else {
                try {
                    platform::write_std(platform::StdStream::Err, abort_line);
                } catch (const std::system_error&) {
                }
            }
            say_last_words_of_non_unwinding_failure();
            platform::fail_fast_abort();
        });
        if (capture)
            set_thread_start_hook(capture_inheriting_start_hook());
    }
    ~WorkerHooks() {
        set_report_hook(nullptr);
        set_thread_start_hook(nullptr);
    }
    WorkerHooks(const WorkerHooks&) = delete;
    WorkerHooks& operator=(const WorkerHooks&) = delete;
};

// Why the worker cannot run the plan, or nothing when it can.
std::optional<std::string> check_plan(const WorkerPlan& plan, const RunList& list) {
    const auto measured = [&](TestId id) {
        return plan.options.run_benchmarks && is_benchmark_kind(list.selected[id].entry->fn);
    };
    for (const TestId id : plan.tests) {
        if (id >= list.selected.size() || measured(id))
            return "the run's plan names test " + std::to_string(id) + ", which this copy lacks";
    }
    for (const TestId id : plan.benchmarks) {
        if (id >= list.selected.size() || !measured(id))
            return "the run's plan names benchmark " + std::to_string(id) +
                   ", which this copy lacks";
    }
    return std::nullopt;
}

std::vector<NumberedTest> numbered(const RunList& list, const std::vector<TestId>& ids) {
    std::vector<NumberedTest> tests;
    tests.reserve(ids.size());
    for (const TestId id : ids)
        tests.push_back({id, list.selected[id]});
    return tests;
}

// Output in frames no larger than the run takes.
template <typename Send>
void send_output_in_pieces(TestId id, std::string_view bytes, const Send& send) {
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, wire::output_piece);
        send(encode_output(id, piece));
        bytes.remove_prefix(piece.size());
    }
}

// What the worker's threads use to reach the run, the detached threads of a test included, which
// may still print while the process exits: made once, never destroyed.
struct Channel {
    explicit Channel(std::vector<platform::SidePipeEnd> ends)
        : pipes(std::move(ends)), events(pipes[events_pipe]), commands(pipes[commands_pipe]) {}

    std::vector<platform::SidePipeEnd> pipes;
    EventWriter events;
    Commands commands;
    std::optional<SharedState> state;
    std::optional<OutputWriter> output;
};

Channel* g_channel = nullptr;

int run_plan(std::span<const TestEntry* const> table) {
    EventWriter& events = g_channel->events;
    Commands* const commands = &g_channel->commands;
    std::optional<WorkerPlan> plan = commands->plan();
    if (!plan) {
        write_error("the supervising run's plan for this worker could not be read");
        return failure_status;
    }
    if (table_fingerprint(table) != plan->table) {
        events.send_now(encode_refused(
            "this program built another list of tests in its worker copy (" +
            std::to_string(table.size()) +
            " entries): a supervised run needs a table that every run of the program builds "
            "alike from its arguments and environment"));
        return 0;
    }
    const RunOptions& options = plan->options;
    const RunList list = make_run_list(options, table);
    if (const std::optional<std::string> reason = check_plan(*plan, list)) {
        events.send_now(encode_refused(*reason));
        return 0;
    }
    if (plan->backtrace_note_written)
        mark_backtrace_note_written();
    commands->watch();

    SharedState* state = nullptr;
    if (!plan->shared_state_name.empty()) {
        try {
            state = &g_channel->state.emplace(SharedState::open(plan->shared_state_name));
        } catch (const std::system_error& error) {
            events.send_now(
                encode_refused("the worker cannot open the memory it shares with its run (" +
                               plan->shared_state_name + "): " + error.code().message()));
            return 0;
        }
    }
    OutputWriter* output = state ? &g_channel->output.emplace(*state, events, *commands) : nullptr;
    std::optional<RunningSlots> slots;
    if (state)
        slots.emplace(*state);
    const bool capture = !options.no_capture;
    const WorkerHooks hooks(capture);
    const TerminateHook terminate_hook;
    ExecContext context;
    if (capture) {
        context.make_capture_buffer = [output, &events](TestId id) {
            return std::make_shared<CaptureBuffer>([output, &events, id](std::string_view bytes) {
                try {
                    if (output)
                        output->write(id, bytes);
                    else
                        send_output_in_pieces(
                            id, bytes, [&](const std::string& frame) { events.send_now(frame); });
                } catch (const std::system_error&) {
                    // The run has gone; the main thread's next write ends the worker.
                }
            });
        };
    }
    events.start_sending();

    std::size_t started = 0;
    std::size_t completed = 0;
    const bool await_go = plan->await_go;
    const RunEventHandler on_event = [&](RunEvent&& event) {
        if (const auto* starting = std::get_if<event::TestStarting>(&event)) {
            // The slot tells the run at once, and the start goes with the next write; without
            // a slot the run hears of the start before the test begins.
            if (slots)
                slots->started(starting->test_id);
            events.queue(encode_started(starting->test_id));
            ++started;
            if (await_go || !slots)
                events.flush();
            if (await_go)
                commands->await_go();
        } else if (const auto* warned = std::get_if<event::TestTimedOut>(&event)) {
            events.queue(encode_warned(warned->test_id));
        } else if (auto* done = std::get_if<event::TestCompleted>(&event)) {
            if (slots)
                slots->finished(done->outcome.test_id);
            // Output kept in the worker that no frame of an outcome could carry goes first.
            if (done->outcome.stdout_bytes.size() > wire::output_piece) {
                send_output_in_pieces(done->outcome.test_id, done->outcome.stdout_bytes.to_string(),
                                      [&](const std::string& frame) { events.queue(frame); });
                done->outcome.stdout_bytes = CapturedOutput();
            }
            events.queue(encode_completed(done->outcome, backtrace_note_written()));
            ++completed;
        }
    };
    run_tests(options, numbered(list, plan->tests), numbered(list, plan->benchmarks),
              plan->concurrency, on_event, context);
    events.queue(encode_finished());
    events.flush();
    if (completed < started)
        end_now(0);
    return 0;
}

} // namespace

int run_worker(std::string_view channel, std::span<const TestEntry* const> table) {
    try {
        std::vector<platform::SidePipeEnd> pipes = platform::open_side_pipes(channel);
        if (pipes.size() != pipe_count)
            throw std::system_error(std::make_error_code(std::errc::invalid_argument));
        // Kept open for the rest of the process: the last words may come while it exits.
        g_channel = new Channel(std::move(pipes));
        // The program's own children are no workers.
        platform::unset_env(env::worker);
    } catch (const std::system_error& error) {
        write_error(
            std::string(env::worker) + " is set (to \"" + std::string(channel) +
            "\"), but this process is no worker of a supervising run: " + error.code().message());
        return failure_status;
    }
    speak_last_words_to(g_channel->pipes[last_words_pipe]);
    try {
        return run_plan(table);
    } catch (const std::system_error&) {
        // The run has gone, or its pipe broke: nobody is left to report to.
        end_now(failure_status);
    }
}

} // namespace runner::supervise
