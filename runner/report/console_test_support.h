#pragma once

#include "runner/core/kept_for_run_test.h"
#include "runner/core/records.h"
#include "runner/report/formatter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Descriptors, colours and run-state bookkeeping for tests of the reports.
namespace runner::testing {

// The colours the console reports write, by their terminal colour numbers.
inline constexpr std::uint32_t kRed = 1, kGreen = 2, kYellow = 3, kCyan = 6;

inline TestDescriptor test_desc(std::string name,
                                TestCategory category = TestCategory::Integration) {
    TestDescriptor desc;
    desc.name = TestName::borrowed(kept_text(std::move(name))).aligned(NamePadding::None);
    desc.test_category = category;
    return desc;
}

// A benchmark's descriptor as the run flow leaves it: its name padded on the right.
inline TestDescriptor bench_desc(std::string name) {
    TestDescriptor desc = test_desc(std::move(name));
    desc.name = desc.name.aligned(NamePadding::PadOnRight);
    return desc;
}

// Median 1234567.891 ns and a range of 12 ns: "  1,234,567.89 ns/iter (+/- 12.00)".
inline BenchSamples sample_bench() {
    BenchSamples samples;
    samples.summary.median = 1234567.891;
    samples.summary.min = 100;
    samples.summary.max = 112;
    return samples;
}
inline constexpr const char* kSampleBenchSummary = "  1,234,567.89 ns/iter (+/- 12.00)";

// on_result with captured output made of `bytes`.
inline void report_result(ReportFormatter& report, const TestDescriptor& desc,
                          const TestResult& result, std::optional<Duration> exec_time,
                          std::string bytes, const RunState& state) {
    CapturedOutput output(std::move(bytes));
    report.on_result(desc, result, exec_time, output, state);
}

// Hands a finished test to the report and then counts it, as the run flow does.
inline void complete(ReportFormatter& report, RunState& state, const TestDescriptor& desc,
                     const TestResult& result, std::optional<Duration> exec_time = {},
                     std::string bytes = {}) {
    CapturedOutput output(std::move(bytes));
    report.on_result(desc, result, exec_time, output, state);
    if (std::holds_alternative<result::Ok>(result)) {
        ++state.passed;
        state.successes.emplace_back(desc, std::move(output));
    } else if (std::holds_alternative<result::Failed>(result)) {
        ++state.failed;
        state.failures.emplace_back(desc, std::move(output));
    } else if (const auto* failed = std::get_if<result::FailedWithMessage>(&result)) {
        ++state.failed;
        output.append("note: " + failed->message);
        state.failures.emplace_back(desc, std::move(output));
    } else if (std::holds_alternative<result::Ignored>(result)) {
        ++state.ignored;
        state.ignored_tests.emplace_back(desc, std::move(output));
    } else if (const auto* bench = std::get_if<result::Bench>(&result)) {
        ++state.measured;
        state.metrics[std::string(desc.name.text())] = {
            bench->samples.summary.median, bench->samples.summary.max - bench->samples.summary.min};
    } else {
        ++state.failed;
        state.time_failures.emplace_back(desc, std::move(output));
    }
}

} // namespace runner::testing
