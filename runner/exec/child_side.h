#pragma once

#include "runner/core/records.h"

#include <optional>
#include <span>

namespace runner {

// The child end of the ChildProcess strategy, for executables whose tests are built to abort the
// process on failure: when TESTRUN_INVOKE names a test of the table, runs that one test on the
// calling thread with nothing captured and returns the exit status for the process: 50 when it
// passed, 101 otherwise (also for a name the table lacks). TESTRUN_BENCH=1 keeps benchmarks
// benchmarks. Returns nothing when TESTRUN_INVOKE is unset: the process is not such a child.
std::optional<int> answer_child_invocation(std::span<const TestEntry* const> table);

} // namespace runner
