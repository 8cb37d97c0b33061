#pragma once

#include "platform/interrupt.h"
#include "runner/cli/options.h"
#include "runner/exec/run_loop.h"
#include "runner/select/run_list.h"

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The supervising side of a run: the tests run in a worker copy of the program, on threads as an
// unsupervised run would run them, and this process, which holds the report, hears of every start,
// output and outcome as it happens. A test that ends the worker (a fault, an abort, exit, a kill)
// fails alone with its cause and all it printed: the worker's last words name it, or, when nobody
// named it, the tests that were running run again one at a time until the one that ends its
// process alone is found; the others run again and get the verdict of their own run. A new worker
// goes on with the rest. With a time limit a test still running at the limit fails as timed out,
// its worker is ended, and the run goes on in the same way.
namespace runner::supervise {

// How to start a worker copy of this program.
struct WorkerProgram {
    std::string path;              // the executable
    std::vector<std::string> args; // the arguments the program was started with
    TableFingerprint table;        // of the working list the program built
};

// This program, with the table it hands the runner.
WorkerProgram this_program(std::span<const TestEntry* const> table);

// The run cannot go on: no worker starts, a worker cannot run the plan, or workers end before
// running any test. The text says why.
class SupervisorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Runs `tests` in their order, `concurrency` at a time, and then, with --bench, the list's
// benchmarks, in workers, and hands each run event to `on_event`: for a run in which no test ends
// its process, the same events in the same order as run_tests. Returns what went wrong outside the
// tests, when something did: a worker ended by a thread that ran for no test running then (one a
// test left behind), and the tests it was running passed alone, or the last worker ended badly (a
// crash or a sanitizer's verdict as it exited); the run has failed then. Throws SupervisorError,
// and std::system_error from the handler.
// With `interrupts`, a Ctrl-C or termination ends the worker at once and the run goes no further
// (the tests it was running have no outcome).
std::vector<std::string> supervise_tests(const RunOptions& options, const RunList& list,
                                         const std::vector<NumberedTest>& tests,
                                         std::size_t concurrency, const RunEventHandler& on_event,
                                         const WorkerProgram& program,
                                         platform::InterruptGuard* interrupts = nullptr);

} // namespace runner::supervise
