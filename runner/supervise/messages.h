#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"
#include "runner/select/run_list.h"
#include "runner/supervise/wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// What a supervising run and its worker copy tell each other. The run hands the worker a plan
// (and, when tests print straight to the console, a go for each start); the worker tells the run
// of starts, warnings and outcomes, and its end. The output of tests goes through memory they
// share (shared_state.h); when it is full the worker asks the run to drain it. Where no memory can
// be shared, the output goes in frames too, and the worker tells of each start before the test
// begins. On a pipe of its own, the worker's last words say which thread ended the process, and
// how, when it dies of it.
namespace runner::supervise {

// The run's side.
struct WorkerPlan {
    TableFingerprint table;
    // The options that select, number and run the tests; the others keep their defaults.
    RunOptions options;
    std::size_t concurrency = 1;
    // The name of the memory the worker shares with the run (shared_state.h), or empty.
    std::string shared_state_name;
    std::vector<TestId> tests;      // in the order to run them
    std::vector<TestId> benchmarks; // run after the tests, with --bench
    bool backtrace_note_written = false;
    // Tests print straight to the console: the worker starts each test only once the run has
    // written what goes before the test's output (the pretty report's test name).
    bool await_go = false;
};

std::string encode_plan(const WorkerPlan& plan);
std::optional<WorkerPlan> decode_plan(wire::FrameReader& frame);
std::string encode_go();
// The run has drained the output ring.
std::string encode_drained();

// The worker's side.
namespace message {
struct Started {
    TestId id;
};
// Without shared memory.
struct Output {
    TestId id;
    std::string_view bytes; // points into the frame
};
struct Warned {
    TestId id;
};
struct Completed {
    TestId id;
    TestResult result;
    std::optional<Duration> exec_time;
    std::string stdout_bytes; // output kept in the worker (a benchmark's)
    bool backtrace_note_written;
};
struct Finished {};
// The output ring is full: the run is to drain it.
struct DrainAsked {};
// The worker cannot run the plan; the text says why.
struct Refused {
    std::string reason;
};
} // namespace message

using WorkerMessage =
    std::variant<message::Started, message::Output, message::Warned, message::Completed,
                 message::Finished, message::DrainAsked, message::Refused>;

std::string encode_started(TestId id);
std::string encode_output(TestId id, std::string_view bytes);
std::string encode_warned(TestId id);
std::string encode_completed(const TestOutcome& outcome, bool backtrace_note_written);
std::string encode_finished();
std::string encode_drain_asked();
std::string encode_refused(std::string_view reason);
// Nothing for a frame that is not a well-formed worker message.
std::optional<WorkerMessage> decode_worker_message(wire::FrameReader& frame);

// What a frame of the run's is, besides a plan.
bool is_go(const wire::FrameReader& frame);
bool is_drained(const wire::FrameReader& frame);

} // namespace runner::supervise
