#pragma once

#include "runner/core/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace runner {

enum class IgnoredMode { IncludeIgnored, SkipIgnored, OnlyIgnored };
enum class ColorConfig { ColorAuto, ColorAlways, ColorNever };
enum class OutputFormat { Pretty, Terse, Json, Junit };

// A time at or above `warn` is a warning; at or above `critical` it is critical.
struct TimeThreshold {
    Duration warn;
    Duration critical;
    bool is_warn(Duration t) const { return t >= warn; }
    bool is_critical(Duration t) const { return t >= critical; }
};

struct TimeOptions {
    bool ensure_time = false;
    TimeThreshold unit_threshold;
    TimeThreshold integration_threshold;
    TimeThreshold doc_threshold;

    // The thresholds of a category; Unknown always uses the fixed 60 s and 120 s.
    TimeThreshold threshold_for(TestCategory category) const;
    bool is_critical(const TestDescriptor& desc, Duration t) const {
        return threshold_for(desc.test_category).is_critical(t);
    }
};

// One part of a test list split over several runs: the entries at positions p (from 0) with
// p % total == index. 0 <= index < total.
struct Shard {
    std::size_t index = 0;
    std::size_t total = 1;
};

// The parsed command line with its environment-driven defaults.
struct RunOptions {
    bool list = false;
    std::vector<std::string> filters;
    bool exact = false;
    bool force_run_in_process = false;
    bool exclude_should_panic = false;
    IgnoredMode ignored_mode = IgnoredMode::SkipIgnored;
    bool run_tests = true;
    bool run_benchmarks = false;
    std::optional<std::string> logfile;
    bool no_capture = false;
    ColorConfig color = ColorConfig::ColorAuto;
    OutputFormat format = OutputFormat::Pretty;
    bool shuffle = false;
    std::optional<std::uint64_t> shuffle_seed;
    std::optional<std::size_t> test_threads;
    std::vector<std::string> skip;
    std::optional<TimeOptions> time_options;
    bool fail_fast = false;
    bool show_output = false;
    bool failure_aborts_process = false;
    std::optional<Shard> shard;
    // Created by a run (not by a listing) to tell the caller that the run took its shard.
    std::optional<std::string> shard_status_file;
    // A test still running this long fails as timed out and the run goes on (TESTRUN_TEST_TIMEOUT).
    std::optional<Duration> test_timeout;
    // A run also writes its JUnit report here, whatever the format (XML_OUTPUT_FILE).
    std::optional<std::string> xml_output_file;
    // A run creates this file as it starts and removes it as it ends (TEST_PREMATURE_EXIT_FILE).
    std::optional<std::string> premature_exit_file;
};

// parse_command_line's outcomes.
struct HelpShown {};
struct ParseError {
    std::string message;
};
using ParseOutcome = std::variant<HelpShown, ParseError, RunOptions>;

// Parses the process arguments (program path first). Prints the help text when asked; returns
// errors as text, those of the sharding variables too; aborts the process (status 101) on the
// other malformed environment values.
ParseOutcome parse_command_line(const std::vector<std::string>& args);

} // namespace runner
