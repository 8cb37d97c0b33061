#pragma once

#include <cstddef>

namespace runner {

// How many tests run at once without --test-threads: TESTRUN_THREADS when it is set, else the
// number of logical processors (at least 1). A value that is not a positive decimal integer
// aborts the calling thread (panic) with a message naming the variable.
std::size_t default_concurrency();

} // namespace runner
