#pragma once

#include "runner/core/records.h"

namespace runner {

using BenchFn = std::function<TestReturn(Bencher&)>;

// Measures one benchmark on the calling thread (its capture sink set to a new buffer when
// `capture` is on) and returns its outcome: Bench with the samples, or Failed.
TestOutcome run_benchmark(TestId id, const TestDescriptor& desc, const BenchFn& fn, bool capture);

// The body of a benchmark run once as a test.
TestReturn run_once(const BenchFn& fn);

} // namespace runner
