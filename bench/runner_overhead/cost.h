#pragma once

#include "bench/child_cost.h"

// The number of tests each program of the runner's overhead benchmark runs, and the cost line it
// writes at its end.
namespace overhead {

using bench::report_cost;

constexpr int test_count = 10'000;

} // namespace overhead
