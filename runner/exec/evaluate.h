#pragma once

#include "runner/cli/options.h"
#include "runner/core/panic.h"
#include "runner/core/records.h"

#include <optional>

namespace runner {

// How a test body ended: nothing when it returned success, else the payload it aborted with (a
// returned failure text counts as a text payload).
using TestEnding = std::optional<PanicPayload>;

// The verdict on a finished test: its should-panic mode against the ending, then, for a pass, the
// time limit when --ensure-time is in force.
TestResult evaluate_result(const TestDescriptor& desc, const TestEnding& ending,
                           const std::optional<TimeOptions>& time_options,
                           std::optional<Duration> exec_time);

// The verdict on a death test whose process went on after it ended.
TestResult did_not_end_process(const TestDescriptor& desc);

// A passing result becomes TimeLimitExceeded when limits are enforced and the time reaches the
// critical threshold of the test's category; any other result stays.
TestResult apply_time_limit(TestResult result, const TestDescriptor& desc,
                            const std::optional<TimeOptions>& time_options,
                            std::optional<Duration> exec_time);

} // namespace runner
