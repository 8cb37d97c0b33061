#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"
#include "runner/exec/start_test.h"
#include "runner/select/select.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace runner {

// Receives TestStarting, TestTimedOut and TestCompleted one at a time, for the handler to take (an
// outcome is large: it goes from the channel to the report without a copy): on the calling thread,
// or, with concurrency above 1, on whichever of the loop's threads has the event
// (starting_threads.h). An exception it throws (an output error) ends the run loop; tests still
// running are left running.
using RunEventHandler = std::function<void(RunEvent&&)>;

// Runs the tests, `concurrency` at a time, in their order, then, unless fail-fast stopped the run
// and when --bench was given, the benchmarks one at a time on the calling thread. With concurrency
// above 1 a test still running `context.warning_time` after its start is reported once with
// TestTimedOut. The calling thread sleeps while tests run; the events are the whole result.
// Benchmarks and tests one at a time run from the calling thread.
// The tests' entries are read where they stand (the caller's table), copied one at a time as each
// starts: they must live for this call.
void run_tests(const RunOptions& options, std::vector<NumberedTest> tests,
               std::vector<NumberedTest> benchmarks, std::size_t concurrency,
               const RunEventHandler& on_event, const ExecContext& context);

} // namespace runner
