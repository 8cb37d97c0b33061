#pragma once

#include "runner/cli/options.h"
#include "runner/exec/run_loop.h"
#include "runner/exec/start_test.h"
#include "runner/select/select.h"

#include <cstddef>
#include <vector>

namespace runner {

// The run loop with concurrency above 1. `concurrency` starting threads each take the next test,
// report its start, start its thread (start_shared_test), wait for its end and report its outcome,
// then take the next: no one thread's loop bounds how many tests a second the run gets through,
// and no more tests run at once than there are starting threads. The events reach the handler one
// at a time, under one lock, taken with the next test, so that starts are reported in the tests'
// order, each before its test begins. The calling thread watches the warning time and reports a
// test still running then with TestTimedOut. Where no starting thread can be made at all, the
// calling thread is the only one. Returns false when fail-fast stopped the run: the tests still
// running are left to themselves, and no event follows. An exception of the handler or an abort of
// a test's start (a thread that cannot be made for another reason than a limit, a dynamic test in
// a child) stops the run the same way and is rethrown here.
bool run_concurrently(const RunOptions& options, std::vector<NumberedTest> tests,
                      std::size_t concurrency, const RunEventHandler& on_event,
                      const ExecContext& context);

} // namespace runner
