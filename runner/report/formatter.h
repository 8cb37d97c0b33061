#pragma once

#include "runner/core/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace runner {

// The operations every report format implements, in slot order. Only the main thread calls them.
// An output error is thrown as std::system_error; it ends the current flow (listing or run).
class ReportFormatter {
public:
    virtual ~ReportFormatter() = default;

    // Once, before listing.
    virtual void on_discovery_start() = 0;
    // Once per listed entry; kind is "test" or "benchmark".
    virtual void on_test_discovered(const TestDescriptor& desc, std::string_view kind) = 0;
    // Once, after listing.
    virtual void on_discovery_finish(const DiscoveryState& state) = 0;
    // On RunPlanned: the number of entries to run and the shuffle seed, if any.
    virtual void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) = 0;
    // On TestStarting.
    virtual void on_test_start(const TestDescriptor& desc) = 0;
    // On TestTimedOut.
    virtual void on_timeout(const TestDescriptor& desc) = 0;
    // On TestCompleted, before the run state counts the outcome. The captured output is held
    // once: a format takes (moves) what it keeps to write later and clears what it has written or
    // will never write; what it leaves goes into the run state's lists, which only the console
    // formats read.
    virtual void on_result(const TestDescriptor& desc, const TestResult& result,
                           std::optional<Duration> exec_time, CapturedOutput& stdout_bytes,
                           const RunState& state) = 0;
    // Once, after the run loop; returns the run's success flag.
    virtual bool on_run_finish(RunState& state) = 0;
    // The run stops before its end (its console cannot be written, say): a report that writes
    // at the end writes what it holds now, whole, unless it has already; the others do nothing.
    virtual void on_run_stopped(RunState& state) { (void)state; }
};

} // namespace runner
