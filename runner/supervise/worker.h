#pragma once

#include "runner/core/records.h"

#include <span>
#include <string_view>

// The worker's side of a supervised run: a copy of the program that the run started with
// TESTRUN_WORKER naming its channel. It runs the tests of the run's plan on threads, as an
// unsupervised run would, and tells the run of each start, output and outcome as they happen.
namespace runner::supervise {

// Runs the plan that arrives on the channel named by `channel` (the variable's value) over the
// program's table, and returns the exit status: 0 when the plan ran, 101 when the channel failed
// (with an "error: " line when no plan came).
int run_worker(std::string_view channel, std::span<const TestEntry* const> table);

} // namespace runner::supervise
