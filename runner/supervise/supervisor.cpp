#include "runner/supervise/supervisor.h"

#include "platform/process.h"
#include "platform/system.h"
#include "runner/core/env_names.h"
#include "runner/supervise/cause.h"
#include "runner/supervise/last_words.h"
#include "runner/supervise/messages.h"
#include "runner/supervise/shared_state.h"
#include "runner/supervise/watchdog.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

namespace runner::supervise {

namespace {

using Clock = std::chrono::steady_clock;

// The side pipes of a worker, in this order (worker.cpp opens them so).
const std::vector<platform::SidePipe> worker_pipes = {
    platform::SidePipe::ToChild,   // the plan, and a go for each start
    platform::SidePipe::FromChild, // starts, output, outcomes
    platform::SidePipe::FromChild, // last words
};

// What one worker was asked to run.
struct Phase {
    std::vector<TestId> tests;
    std::vector<TestId> benchmarks;
    std::size_t concurrency = 1;
};

// A test the worker has started and not finished, with what it printed so far. Its output can
// come before the word that it started.
struct Running {
    TestId id;
    CapturedOutput output;
    Clock::time_point started;
    bool announced_here = false; // its start came from this worker
};

// How one worker's part of the run went.
struct WorkerRun {
    bool finished = false; // it said it ran the whole phase
    bool stopped = false;  // fail-fast: the run is over
    std::size_t completed = 0;
    // At its end: the tests its threads were running, as its memory says (a start it had not
    // told yet included), in start order as far as it told.
    std::vector<Running> running;
    std::optional<TestId> timed_out;
    std::optional<LastWords> last_words;
    // What was wrong with what the worker sent, when the run ended it for that.
    std::optional<std::string> corrupted;
    ProcessEnd end;
};

class Supervisor {
public:
    Supervisor(const RunOptions& options, const RunList& list, const RunEventHandler& on_event,
               const WorkerProgram& program, platform::InterruptGuard* interrupts)
        : m_options(options), m_on_event(on_event), m_program(program), m_interrupts(interrupts),
          m_list(list), m_is_benchmark(benchmark_kinds(options, list)),
          m_announced(list.selected.size()), m_warned(list.selected.size()),
          m_done(list.selected.size()) {}

    std::vector<std::string> run(std::vector<TestId> tests, std::vector<TestId> benchmarks,
                                 std::size_t concurrency) {
        // Tests whose worker died under them with nobody named: each runs again alone.
        std::vector<TestId> alone;
        // Tests that may have corrupted their worker's channel, which the run sees only when it
        // next reads it: each runs again in a worker of its own.
        std::vector<TestId> solo;
        std::vector<std::string> late_failures;
        bool ended_badly_after_last_test = false;
        int idle_deaths = 0;
        while ((!tests.empty() || !benchmarks.empty() || !alone.empty() || !solo.empty()) &&
               !interrupted()) {
            const bool solo_phase = !solo.empty();
            const bool alone_phase = solo_phase || !alone.empty();
            Phase phase;
            if (solo_phase && m_is_benchmark[solo.front()])
                phase = Phase{{}, {solo.front()}, 1};
            else if (solo_phase)
                phase = Phase{{solo.front()}, {}, 1};
            else if (alone_phase)
                phase = Phase{alone, {}, 1};
            else
                phase = Phase{tests, benchmarks, concurrency};
            const TestId solo_test = solo_phase ? solo.front() : 0;
            if (solo_phase)
                solo.erase(solo.begin());
            WorkerRun worker = run_worker(phase);
            if (worker.stopped || interrupted())
                break;
            if (worker.finished) {
                if (!ended_normally(worker.end) && !ended_badly_after_last_test) {
                    ended_badly_after_last_test = true;
                    late_failures.push_back("the worker copy of the program " +
                                            process_end_text(worker.end) + " after its last test");
                }
                if (solo_phase)
                    continue;
                if (alone_phase)
                    alone.clear();
                else
                    break;
                continue;
            }

            std::vector<TestId> again; // running tests that run again, first
            std::vector<TestId> suspects;
            const std::optional<TestId> culprit =
                blame(worker, alone_phase, solo_phase ? &solo_test : nullptr, again, suspects);
            if (culprit && m_options.fail_fast)
                break; // a test that ends its process has failed
            // A test was running when the worker ended (it may run again alone): the worker did
            // run one.
            if (culprit || worker.completed > 0 || !suspects.empty()) {
                idle_deaths = 0;
            } else if (++idle_deaths == 2) {
                throw SupervisorError("the worker copy of the program " +
                                      process_end_text(worker.end) + " before it ran a test");
            }
            const auto is_suspect = [&](TestId id) {
                return std::find(suspects.begin(), suspects.end(), id) != suspects.end();
            };
            if (worker.corrupted) {
                // The suspects leave every queue for workers of their own.
                std::erase_if(tests, is_suspect);
                std::erase_if(benchmarks, is_suspect);
                std::erase_if(alone, is_suspect);
                std::erase_if(again, is_suspect);
                for (const TestId id : suspects) {
                    if (std::find(solo.begin(), solo.end(), id) == solo.end())
                        solo.push_back(id);
                }
                suspects.clear();
            }
            if (solo_phase) {
                // It ran no further than its worker's start: it runs again with those alone.
                for (const TestId id :
                     remaining(again, phase.tests.empty() ? phase.benchmarks : phase.tests))
                    alone.push_back(id);
                continue;
            }
            if (alone_phase) {
                alone = remaining(again, phase.tests);
                std::erase_if(alone, [&](TestId id) {
                    return std::find(solo.begin(), solo.end(), id) != solo.end();
                });
                continue;
            }
            tests = remaining(again, phase.tests);
            benchmarks = remaining({}, phase.benchmarks);
            const auto is_solo = [&](TestId id) {
                return std::find(solo.begin(), solo.end(), id) != solo.end();
            };
            std::erase_if(tests, is_solo);
            std::erase_if(benchmarks, is_solo);
            // The suspects leave the queue for a phase of their own.
            std::erase_if(tests, is_suspect);
            alone = std::move(suspects);
        }
        for (const Unblamed& end : m_unblamed)
            late_failures.push_back(end.text);
        return late_failures;
    }

private:
    static std::vector<bool> benchmark_kinds(const RunOptions& options, const RunList& list) {
        std::vector<bool> kinds;
        kinds.reserve(list.selected.size());
        for (const SelectedTest& test : list.selected)
            kinds.push_back(options.run_benchmarks && is_benchmark_kind(test.entry->fn));
        return kinds;
    }

    // What a test reports itself as: its name aligned as its kind runs, made from its entry where
    // the table holds it whenever an event needs it, so that the run keeps no second descriptor
    // of every test beside the table (a million tests: about 150 MiB).
    TestDescriptor desc(TestId id) const {
        return entry_to_run(m_list.selected[id], m_is_benchmark[id]).desc;
    }

    // `first`, then the tests of `planned` not done and not in `first`, in their order.
    std::vector<TestId> remaining(std::vector<TestId> first,
                                  const std::vector<TestId>& planned) const {
        for (const TestId id : planned) {
            if (!m_done[id] && std::find(first.begin(), first.end(), id) == first.end())
                first.push_back(id);
        }
        return first;
    }

    // Decides who ended the worker and reports that test; the other running tests go to
    // `again`, or, when nobody can be named, all of them to `suspects`, which run again alone. An
    // end without words (a kill, _Exit) or with the words of a thread that ran for no running test
    // (a std::thread, or a thread that a finished test left behind) names nobody, even with one
    // test running: a test is blamed for it only when it ends its process alone; should none, the
    // end is said after the report.
    // A worker that sent what it cannot have written (a test scribbled on its channel) names
    // nobody either, unless it ran one test in a worker of its own (`solo_test`): the run sees the
    // scribble only when it next reads the channel, maybe after the test that made it has ended.
    std::optional<TestId> blame(WorkerRun& worker, bool alone_phase, const TestId* solo_test,
                                std::vector<TestId>& again, std::vector<TestId>& suspects) {
        const auto find = [&](TestId id) {
            return std::find_if(worker.running.begin(), worker.running.end(),
                                [id](const Running& r) { return r.id == id; });
        };
        std::optional<TestId> culprit;
        std::optional<std::string> line;
        const std::optional<LastWords>& words = worker.last_words;
        const bool words_name_a_running_test =
            words && words->test && find(*words->test) != worker.running.end();
        if (worker.corrupted) {
            if (solo_test && !m_done[*solo_test]) {
                culprit = *solo_test;
                line = "the test's process corrupted its channel to the run: " + *worker.corrupted;
                if (find(*solo_test) == worker.running.end())
                    worker.running.push_back(Running{*solo_test, {}, Clock::now()});
            }
        } else if (worker.timed_out && find(*worker.timed_out) != worker.running.end()) {
            culprit = worker.timed_out;
            line = timed_out_text(*m_options.test_timeout);
        } else if (words_name_a_running_test) {
            culprit = words->test;
            line = last_words_line(*words, worker.end, worker.running.size() == 1);
        } else if (alone_phase && worker.running.size() == 1 && (!words || !words->test)) {
            // Alone in its worker: the end was its own (the thread that worked for no test, its
            // own std::thread, as far as anyone can tell).
            culprit = worker.running.front().id;
            line = words ? last_words_line(*words, worker.end, true) : process_end_line(worker.end);
        }
        if (culprit && worker.running.size() > 1 && worker.timed_out != culprit &&
            desc(*culprit).ends_process.mode != EndsProcess::Mode::No) {
            // A death test is judged by how it ends a worker of its own: beside other tests their
            // ends can race its own (two threads calling exit at once end the process with
            // neither's status). It runs again alone; the others run again as they were.
            for (const Running& r : worker.running)
                (r.id == *culprit ? suspects : again).push_back(r.id);
            return std::nullopt;
        }
        if (culprit) {
            std::erase_if(m_unblamed, [&](const Unblamed& end) {
                return std::find(end.running.begin(), end.running.end(), *culprit) !=
                       end.running.end();
            });
        } else {
            for (const Running& r : worker.running)
                suspects.push_back(r.id);
            m_unblamed.push_back(Unblamed{unblamed_text(worker, suspects), suspects});
            return std::nullopt;
        }
        for (const Running& r : worker.running) {
            if (r.id != *culprit)
                again.push_back(r.id);
        }
        Running& guilty = *find(*culprit);
        announce(*culprit);
        CapturedOutput output = std::move(guilty.output);
        if (line)
            add_cause(output, *line);
        std::optional<Duration> exec_time;
        if (m_options.time_options)
            exec_time = std::chrono::duration_cast<Duration>(Clock::now() - guilty.started);
        // A death test that ended its worker passes when it ended it the way it should.
        TestResult verdict = result::Failed{};
        const EndsProcess& expected = desc(*culprit).ends_process;
        if (expected.mode != EndsProcess::Mode::No && worker.timed_out != culprit) {
            if (std::optional<std::string> wrong =
                    wrong_end(expected, worker.end, output.to_string()))
                verdict = result::FailedWithMessage{std::move(*wrong)};
            else
                verdict = result::Ok{};
        }
        complete(TestOutcome{*culprit, desc(*culprit), std::move(verdict), exec_time,
                             std::move(output)});
        return culprit;
    }

    // What ended a worker that no test could be blamed for.
    std::string unblamed_text(const WorkerRun& worker, const std::vector<TestId>& running) const {
        std::string text = "a worker copy of the program ended with no test to blame: ";
        const std::optional<LastWords>& words = worker.last_words;
        if (worker.corrupted) {
            text += "it corrupted its channel to the run: " + *worker.corrupted;
        } else if (words) {
            text +=
                last_words_line(*words, worker.end, false).value_or("a failure that cannot unwind");
            if (words->test && *words->test < m_list.selected.size())
                text += ", on a thread of test " + std::string(desc(*words->test).name.text()) +
                        ", which had ended";
            else
                text += ", on a thread of no test";
        } else {
            text += "it " + process_end_text(worker.end);
        }
        if (running.empty()) {
            text += ", while no test ran";
        } else {
            text += "; the tests running then ran again:";
            for (const TestId id : running)
                text += " " + std::string(desc(id).name.text());
        }
        return text;
    }

    // Reports a test's start once, however often it runs.
    void announce(TestId id) {
        if (m_announced[id])
            return;
        m_announced[id] = true;
        m_on_event(event::TestStarting{desc(id), id});
    }

    void complete(TestOutcome outcome) {
        m_done[outcome.test_id] = true;
        m_on_event(RunEvent(event::TestCompleted{std::move(outcome)}));
    }

    WorkerRun run_worker(const Phase& phase);

    bool interrupted() const { return m_interrupts && m_interrupts->caught(); }

    const RunOptions& m_options;
    const RunEventHandler& m_on_event;
    const WorkerProgram& m_program;
    platform::InterruptGuard* m_interrupts;
    const RunList& m_list;            // the tests, by id
    std::vector<bool> m_is_benchmark; // measured as a benchmark in this run
    std::vector<bool> m_announced;
    std::vector<bool> m_warned;
    std::vector<bool> m_done;
    bool m_backtrace_note_written = false;
    // Workers' ends that no test was blamed for, with the tests running then: dropped when one of
    // those is found to end its process alone.
    struct Unblamed {
        std::string text;
        std::vector<TestId> running;
    };
    std::vector<Unblamed> m_unblamed;
};

// A worker that sends what it cannot have written is ended (wire::CorruptChannel says why); its
// tests are handled as those of a worker that died.
[[noreturn]] void corrupt(const std::string& what) {
    throw wire::CorruptChannel(what);
}

// The memory that the next worker shares with the run; nothing where the process may make none
// (a limit on file sizes): the worker then says more, in frames.
std::optional<SharedState> make_shared_state(std::size_t slots) {
    try {
        return SharedState::create(slots);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The last words are one short frame; a test that writes more to their pipe is not heard further.
constexpr std::size_t last_words_limit = 64 * 1024;

std::string read_some(platform::ReadPipe& pipe, std::size_t limit) {
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const std::size_t got = pipe.read(buffer, sizeof buffer);
        if (got == 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

WorkerRun Supervisor::run_worker(const Phase& phase) {
    WorkerPlan plan;
    plan.table = m_program.table;
    plan.options = m_options;
    plan.concurrency = phase.concurrency;
    plan.tests = phase.tests;
    plan.benchmarks = phase.benchmarks;
    plan.backtrace_note_written = m_backtrace_note_written;
    plan.await_go = m_options.no_capture;
    // A slot for each test thread, and one to spare.
    std::optional<SharedState> state = make_shared_state(phase.concurrency + 1);
    if (state)
        plan.shared_state_name = state->name();

    platform::ProcessLaunch launch;
    launch.program = m_program.path;
    launch.args = m_program.args;
    launch.side_pipes = worker_pipes;
    // What the tests print past the capture (printf, a child process, a std::thread) must not land
    // inside a report that a program reads: it goes to standard error.
    if (m_options.format == OutputFormat::Json || m_options.format == OutputFormat::Junit)
        launch.stdout_mode = platform::StdioMode::ParentStderr;
    launch.side_pipes_env = env::worker;
    std::optional<platform::ChildProcess> started;
    try {
        started.emplace(platform::ChildProcess::start(launch));
    } catch (const std::system_error& error) {
        throw SupervisorError("cannot start a worker copy of the program (" + m_program.path +
                              "): " + error.code().message());
    }
    platform::ChildProcess& child = *started;
    // Named until it is reaped (below), when its id may become another process's.
    struct EndOnInterrupt {
        platform::InterruptGuard* guard;
        void reaped() {
            if (guard)
                guard->end_on_interrupt(0);
            guard = nullptr;
        }
        ~EndOnInterrupt() { reaped(); }
    } end_on_interrupt{m_interrupts};
    if (m_interrupts)
        m_interrupts->end_on_interrupt(child.pid());
    std::unique_ptr<platform::WritePipe> commands = child.take_side_writer(0);
    std::unique_ptr<platform::ReadPipe> events = child.take_side_reader(1);
    std::unique_ptr<platform::ReadPipe> last_words = child.take_side_reader(2);
    // A worker that died before it read its plan shows as a worker that ended.
    const auto tell = [&](const std::string& frame) {
        try {
            commands->write_all(frame);
        } catch (const std::system_error&) {
        }
    };
    tell(encode_plan(plan));

    WorkerRun worker;
    // The tests this worker was told to run: any other id it sends is none of its own.
    std::vector<bool> planned(m_list.selected.size());
    for (const std::vector<TestId>* ids : {&phase.tests, &phase.benchmarks}) {
        for (const TestId id : *ids)
            planned[id] = true;
    }
    const auto is_planned = [&](TestId id) { return id < planned.size() && planned[id]; };
    const auto name_of = [&](TestId id) {
        return is_planned(id) ? "test " + std::string(desc(id).name.text())
                              : "test number " + std::to_string(id) + ", which it does not run";
    };
    Watchdog::RunningNow running_now;
    if (state) {
        running_now = [&state, &is_planned] {
            std::vector<TestId> ids = state->running();
            std::erase_if(ids, [&](TestId id) { return !is_planned(id); });
            return ids;
        };
    }
    Watchdog watchdog(m_options.test_timeout, child, std::move(running_now));
    const auto find = [&](TestId id) {
        return std::find_if(worker.running.begin(), worker.running.end(),
                            [id](const Running& r) { return r.id == id; });
    };
    const auto valid = [&](TestId id) { return is_planned(id) && !m_done[id]; };
    // The entry of a test the worker runs, made when its output or its start comes first.
    const auto running_entry = [&](TestId id) {
        auto r = find(id);
        if (r == worker.running.end()) {
            worker.running.push_back(Running{id, {}, Clock::now()});
            r = std::prev(worker.running.end());
        }
        return r;
    };
    // Output of a finished test's leftover threads has nowhere to go.
    const auto take_output = [&](TestId id, std::string_view bytes) {
        if (!is_planned(id))
            corrupt("output of " + name_of(id));
        if (valid(id))
            running_entry(id)->output.append(bytes);
    };
    // The worker's memory shows only tests of its plan running.
    const auto check_slots = [&] {
        for (const TestId id : state->running()) {
            if (!is_planned(id))
                corrupt("its memory shows test number " + std::to_string(id) +
                        " running, which it does not run");
        }
    };
    const auto drain = [&] {
        if (state) {
            state->drain(take_output);
            check_slots();
        }
    };
    std::optional<std::string> refusal;
    struct Handler {
        Supervisor& self;
        WorkerRun& worker;
        Watchdog& watchdog;
        const decltype(find)& find_running;
        const decltype(valid)& valid_id;
        const decltype(name_of)& name_of_id;
        const decltype(running_entry)& entry_of;
        const decltype(drain)& drain_output;
        const decltype(take_output)& output_of;
        const decltype(tell)& send;
        const Phase& phase;
        SharedState* state;
        bool await_go;
        std::optional<std::string>& refusal;

        void operator()(const message::Started& m) {
            if (!valid_id(m.id))
                corrupt("a start of " + name_of_id(m.id));
            const auto r = entry_of(m.id);
            if (r->announced_here)
                corrupt("a second start of " + name_of_id(m.id));
            r->announced_here = true;
            r->started = Clock::now();
            watchdog.started(m.id, r->started);
            self.announce(m.id); // a test that runs again was announced by its first run
            if (await_go)
                send(encode_go());
        }
        void operator()(const message::Output& m) {
            if (valid_id(m.id) && find_running(m.id) == worker.running.end())
                corrupt("output in a frame of " + name_of_id(m.id) + ", which had not started");
            output_of(m.id, m.bytes);
        }
        void operator()(const message::Warned& m) {
            if (find_running(m.id) == worker.running.end())
                corrupt("a warning for " + name_of_id(m.id) + ", which was not running");
            if (!self.m_warned[m.id]) {
                self.m_warned[m.id] = true;
                self.m_on_event(event::TestTimedOut{self.desc(m.id), m.id});
            }
        }
        void operator()(message::Completed& m) {
            const auto r = find_running(m.id);
            if (r == worker.running.end() || !r->announced_here)
                corrupt("an outcome of " + name_of_id(m.id) + ", which was not running");
            // The worker frees a test's slot before it tells the outcome.
            if (state) {
                const std::vector<TestId> running = state->running();
                if (std::find(running.begin(), running.end(), m.id) != running.end())
                    corrupt("an outcome of " + name_of_id(m.id) +
                            " while its memory shows the test running");
            }
            watchdog.finished(m.id);
            CapturedOutput output = std::move(r->output);
            output.append(m.stdout_bytes);
            worker.running.erase(r);
            ++worker.completed;
            self.m_backtrace_note_written |= m.backtrace_note_written;
            const bool stop = self.m_options.fail_fast && is_failure(m.result);
            self.complete(TestOutcome{m.id, self.desc(m.id), std::move(m.result), m.exec_time,
                                      std::move(output)});
            worker.stopped = stop;
        }
        void operator()(const message::Finished&) {
            std::size_t without_outcome = 0;
            for (const std::vector<TestId>* ids : {&phase.tests, &phase.benchmarks})
                without_outcome += static_cast<std::size_t>(std::count_if(
                    ids->begin(), ids->end(), [&](TestId id) { return !self.m_done[id]; }));
            if (without_outcome > 0)
                corrupt("word that it ran its plan, with " + std::to_string(without_outcome) +
                        " of its tests without an outcome");
            worker.finished = true;
        }
        void operator()(const message::DrainAsked&) {
            drain_output();
            send(encode_drained());
        }
        void operator()(message::Refused& m) { refusal = std::move(m.reason); }
    };
    Handler handler{*this,         worker, watchdog,    find, valid, name_of,
                    running_entry, drain,  take_output, tell, phase, state ? &*state : nullptr,
                    plan.await_go, refusal};

    const auto end_worker = [&] {
        watchdog.stop();
        try {
            child.terminate();
        } catch (const std::system_error&) {
        }
    };
    wire::FrameStream stream;
    char buffer[64 * 1024];
    try {
        while (!worker.stopped && !refusal) {
            const std::size_t got = events->read(buffer, sizeof buffer);
            if (got == 0)
                break;
            stream.add({buffer, got});
            // What the tests printed before the worker wrote these frames is in the ring now.
            drain();
            while (std::optional<wire::FrameReader> frame = stream.next()) {
                if (worker.finished)
                    corrupt("a frame after its word that it ran its plan");
                std::optional<WorkerMessage> message = decode_worker_message(*frame);
                if (!message)
                    corrupt("a frame that is no message of a worker");
                std::visit(handler, *message);
                if (worker.stopped || refusal)
                    break;
            }
        }
    } catch (const wire::CorruptChannel& error) {
        worker.corrupted = error.what();
        worker.finished = false;
        end_worker();
        // Starts that came with the frames not yet handled: those tests may have ended since.
        try {
            while (std::optional<wire::FrameReader> frame = stream.next()) {
                std::optional<WorkerMessage> message = decode_worker_message(*frame);
                if (!message)
                    break;
                if (const auto* start = std::get_if<message::Started>(&*message);
                    start && valid(start->id))
                    running_entry(start->id)->announced_here = true;
            }
        } catch (const wire::CorruptChannel&) {
        }
    } catch (...) {
        end_worker(); // an output error of the report: the run ends with it
        end_on_interrupt.reaped();
        child.wait();
        throw;
    }
    if (worker.stopped || refusal)
        end_worker();
    worker.timed_out = watchdog.stop();
    commands.reset();
    events.reset();
    end_on_interrupt.reaped();
    try {
        worker.end = {child.wait(), child.end_signal()};
        worker.last_words = first_last_words(read_some(*last_words, last_words_limit));
    } catch (const std::system_error& error) {
        throw SupervisorError("cannot learn how a worker copy of the program ended: " +
                              error.code().message());
    }
    if (refusal)
        throw SupervisorError(*refusal);
    // A worker that ended in the middle of a frame, by its own exit and without a word of why, had
    // its stream cut by a stray write (which made a length of it) rather than by its end.
    if (!worker.finished && !worker.stopped && !worker.corrupted && !worker.last_words &&
        stream.holds_partial() && ended_normally(worker.end))
        worker.corrupted = "a frame cut short by the end of the stream";
    if (!worker.finished && !worker.stopped && state) {
        // The worker's memory says what it was running, told or not, and holds its last output.
        try {
            drain();
        } catch (const wire::CorruptChannel& error) {
            if (!worker.corrupted)
                worker.corrupted = error.what();
        }
        std::vector<Running> running;
        for (const TestId id : state->running()) {
            if (valid(id))
                running.push_back(std::move(*running_entry(id)));
        }
        // Past a corrupted channel, a test it told the start of may have lost its outcome.
        if (worker.corrupted) {
            for (Running& r : worker.running) {
                if (r.announced_here && valid(r.id) &&
                    std::none_of(running.begin(), running.end(),
                                 [&](const Running& t) { return t.id == r.id; }))
                    running.push_back(std::move(r));
            }
        }
        // In the order they started, those that started at once in the order the memory holds
        // them (not std::stable_sort, which warns with Clang 19 and libstdc++ 12).
        std::vector<std::size_t> order(running.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return running[a].started < running[b].started ||
                   (running[a].started == running[b].started && a < b);
        });
        std::vector<Running> sorted;
        sorted.reserve(running.size());
        for (const std::size_t i : order)
            sorted.push_back(std::move(running[i]));
        running = std::move(sorted);
        worker.running = std::move(running);
    }
    return worker;
}

} // namespace

WorkerProgram this_program(std::span<const TestEntry* const> table) {
    WorkerProgram program;
    try {
        program.path = platform::executable_path();
        std::vector<std::string> args = platform::own_arguments();
        if (!args.empty())
            args.erase(args.begin());
        program.args = std::move(args);
    } catch (const std::system_error& error) {
        throw SupervisorError("cannot tell how this program was started, to start a worker copy "
                              "of it: " +
                              error.code().message());
    }
    program.table = table_fingerprint(table);
    return program;
}

std::vector<std::string> supervise_tests(const RunOptions& options, const RunList& list,
                                         const std::vector<NumberedTest>& tests,
                                         std::size_t concurrency, const RunEventHandler& on_event,
                                         const WorkerProgram& program,
                                         platform::InterruptGuard* interrupts) {
    std::vector<TestId> test_ids;
    test_ids.reserve(tests.size());
    for (const NumberedTest& test : tests)
        test_ids.push_back(test.id);
    std::vector<TestId> benchmark_ids;
    if (options.run_benchmarks) {
        for (const NumberedTest& benchmark : list.benchmarks)
            benchmark_ids.push_back(benchmark.id);
    }
    Supervisor supervisor(options, list, on_event, program, interrupts);
    return supervisor.run(std::move(test_ids), std::move(benchmark_ids), concurrency);
}

} // namespace runner::supervise
