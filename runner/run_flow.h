#pragma once

#include "runner/cli/options.h"
#include "runner/core/records.h"
#include "runner/exec/start_test.h"
#include "runner/report/formatter.h"

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

// The two flows of the main thread: running the selected tests with a report, and listing them.
// Output and log-file errors are thrown as std::system_error and end the flow.
namespace runner {

// Runs the tests and reports them; the result says whether no test failed and whether a fail-fast
// stop left started tests running (the process must then end before its static data is destroyed
// under them).
struct RunEnd {
    bool success;            // no test failed, and all captured output spilled where it had to
    bool tests_left_running; // a fail-fast stop left started tests running
    // What went wrong outside the tests (a worker that ended with no test to blame, or badly
    // after its last test), each said after the report (the run has failed).
    std::vector<std::string> late_failures;
    // A Ctrl-C or termination cut the run short: the signal's number.
    std::optional<int> interrupted;
};
// The entries are read where they stand; they outlive the call (and, when a fail-fast stop leaves
// tests running, the process).
RunEnd run_console(const RunOptions& options, std::span<const TestEntry* const> entries,
                   const ExecContext& context);

// Lists the selected tests through the report format.
void list_console(const RunOptions& options, std::span<const TestEntry* const> entries);

// One run event on the main thread: the log line and the report first, then the count.
void handle_event(RunEvent&& event, RunState& state, ReportFormatter& formatter);

// The log file of --logfile, written beside its path and renamed over it by commit() (a link at
// the path is refused as RefusedOutputFile).
std::unique_ptr<platform::ReplacingFile> open_log_file(const std::string& path);

// A file that the run writes for its caller was refused: a link, or not a regular file, stood at
// its path. The text names the file and why.
class RefusedOutputFile : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace runner
