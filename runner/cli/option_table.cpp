/*
 * Holds the single list of command-line options, which the parser hands to both the tokenizer and
 * the help text, so what is accepted and what is advertised come from one place. Rows are made by
 * small helpers, adjusted where an option needs a letter, repetition or hiding, and then copied
 * into a vector in listing order. The vector is built on first use and kept until the process
 * ends, and callers get a view of it.
 */
#include "runner/cli/option_table.h"

#include "runner/core/env_names.h"

#include <string>
#include <vector>

namespace runner::cli {
namespace {

// Leaves the other fields at their defaults: no letter, no value, given at most once, shown in the
// help. long_name is stored as a view, so the caller must pass text that outlives the table, such
// as a literal; the description is owned and may be composed at run time.
OptionInfo flag(std::string_view long_name, std::string description) {
    OptionInfo option;
    option.long_name = long_name;
    option.description = std::move(description);
    return option;
}

// Starts from flag() and adds the value. The hint is a view too and needs the same lifetime as the
// long name.
OptionInfo valued(std::string_view long_name, std::string_view hint, std::string description) {
    OptionInfo option = flag(long_name, std::move(description));
    option.takes = Takes::Value;
    option.hint = hint;
    return option;
}

// Shared by --report-time and --ensure-time so that both descriptions name the same variables. The
// leading std::string makes each + a concatenation, since two character pointers cannot be added.
std::string time_variables() {
    return std::string("`") + env::time_unit + "` (unit tests), `" + env::time_integration +
           "` (integration tests) and `" + env::time_doc + "` (doc tests)";
}

// The long names are also the keys that validate() in parse.cpp looks up, so renaming one here
// needs the same change there. The order of the calls is the order of the help listing, which the
// golden file fixes.
std::vector<OptionInfo> build_table() {
    std::vector<OptionInfo> table;
    table.push_back(flag("include-ignored", "Run ignored and not ignored tests"));
    table.push_back(flag("ignored", "Run only ignored tests"));
    table.push_back(flag("force-run-in-process",
                         "Run tests inside the runner's own process even when they are built so "
                         "that a failure aborts the whole process"));
    table.push_back(flag("exclude-should-panic", "Excludes tests marked as should_panic"));
    table.push_back(flag("test", "Run tests and not benchmarks"));
    table.push_back(flag("bench", "Run benchmarks instead of tests"));
    table.push_back(flag("list", "List all tests and benchmarks"));
    table.push_back(flag("fail-fast", "Don't start new tests after the first failure"));
    OptionInfo help = flag("help", "Display this message");
    // Set before push_back, which stores a copy; a later change to the local would not reach the
    // table.
    help.short_name = 'h';
    table.push_back(help);
    table.push_back(valued("logfile", "PATH", "Write logs to the specified file (deprecated)"));
    table.push_back(
        flag("no-capture", "don't capture stdout/stderr of each task, allow printing directly"));
    table.push_back(valued("test-threads", "n_threads",
                           "Number of threads used for running tests in parallel"));
    OptionInfo skip = valued("skip", "FILTER",
                             "Skip tests whose names contain FILTER (this flag can be used "
                             "multiple times)");
    // The one option that may be given again; the parser collects its values as a list, while the
    // other valued options are read as a single value.
    skip.occurs = Occurs::Repeatedly;
    table.push_back(skip);
    OptionInfo quiet = flag(
        "quiet", "Display one character per test instead of one line. Alias to --format=terse");
    quiet.short_name = 'q';
    table.push_back(quiet);
    table.push_back(flag("exact", "Exactly match filters rather than by substring"));
    // wrap_description starts a new row at each line feed, which gives every value its own row,
    // and it collapses the runs of blanks that line up the equals signs here.
    table.push_back(valued("color", "auto|always|never",
                           "Configure coloring of output:\n"
                           "auto   = colorize if stdout is a tty and tests are run on serially "
                           "(default);\n"
                           "always = always colorize output;\n"
                           "never  = never colorize output;"));
    table.push_back(valued("format", "pretty|terse|json|junit",
                           "Configure formatting of output:\n"
                           "pretty = Print verbose output;\n"
                           "terse  = Display one character per test;\n"
                           "json   = Output a json document;\n"
                           "junit  = Output a JUnit document"));
    table.push_back(flag("show-output", "Show captured stdout of successful tests"));
    OptionInfo unstable = valued("", "unstable-options",
                                 "Enable flags that only development builds of this runner "
                                 "accept:\n"
                                 "unstable-options = Allow use of experimental features");
    // The parser looks this option up as `Z`, so the letter is its key.
    unstable.short_name = 'Z';
    table.push_back(unstable);
    // The empty lines in this text only separate paragraphs in the source: wrap_description makes
    // no row for an empty line.
    table.push_back(flag("report-time",
                         "Show execution time of each test.\n\n"
                         "The warn and critical times that colour the reported times are read "
                         "from the environment variables " +
                             time_variables() +
                             ".\n\n"
                             "Expected format of environment variable is "
                             "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n"
                             "Durations must be specified in milliseconds, e.g. `500,2000` means "
                             "that the warn time\n"
                             "is 0.5 seconds, and the critical time is 2 seconds.\n\n"
                             "Not available for --format=terse"));
    table.push_back(flag("ensure-time",
                         "Treat excess of the test execution time limit as error.\n\n"
                         "The limits are read from the same environment variables as for "
                         "--report-time: " +
                             time_variables() +
                             ".\n\n"
                             "Expected format of environment variable is "
                             "`VARIABLE=WARN_TIME,CRITICAL_TIME`.\n\n"
                             "`CRITICAL_TIME` here means the limit that should not be exceeded by "
                             "test."));
    table.push_back(flag("shuffle", "Run tests in random order"));
    table.push_back(valued("shuffle-seed", "SEED",
                           "Run tests in random order; seed the random number generator with "
                           "SEED"));
    // The older spelling of --no-capture: accepted quietly, not advertised.
    OptionInfo nocapture = flag("nocapture", {});
    // The entry has to stay in the table for the tokenizer to know it; the parser treats it just
    // like --no-capture.
    nocapture.hidden = true;
    table.push_back(nocapture);
    return table;
}

} // namespace

std::span<const OptionInfo> option_table() {
    // Initialised once, on the first call, even if several threads arrive together. The vector is
    // never changed afterwards, so the returned span stays valid for the rest of the run.
    static const std::vector<OptionInfo> table = build_table();
    return table;
}

} // namespace runner::cli
