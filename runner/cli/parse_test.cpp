/*
 * Runs parse_command_line on a table of argument lists and made-up environments, then compares
 * what it returns, prints or throws with what each row expects. A row names the expected kind of
 * outcome in a variant; for a successful parse that is a function which edits a default
 * RunOptions, so the row states just what differs from the defaults. The table test hands the
 * row's environment to the parser through a lookup callback and collects the output through a
 * sink. Both option sets are then turned into text and compared as strings. Two further tests
 * cover the usage text and a list without even a program path, which the table can't express
 * because it puts a path first in each row.
 */
#include "runner/cli/parse.h"

#include "runner/core/env_names.h"
#include "runner/core/panic.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace runner::cli {
namespace {

using namespace std::chrono_literals;
using Env = std::map<std::string, std::string, std::less<>>;

// Every field of the options as text, so that a mismatch shows which field differs.
std::string describe(const RunOptions& o) {
    // The tests compare this text and not the structs, so a field added to RunOptions has to be
    // added here too, or a difference in it goes unnoticed.
    std::ostringstream s;
    const auto list = [&](const std::vector<std::string>& items) {
        // The quotes keep empty items visible and the borders clear: one item "a b" gives ['a b'
        // ], while the two items "a" and "b" give ['a' 'b' ].
        s << "[";
        for (const auto& item : items)
            s << "'" << item << "' ";
        s << "]";
    };
    const auto threshold = [&](const TimeThreshold& t) {
        // Raw tick counts without a unit are enough, since both sides of a comparison have the
        // same duration type.
        s << t.warn.count() << "/" << t.critical.count();
    };
    s << "list=" << o.list << "\nfilters=";
    list(o.filters);
    s << "\nexact=" << o.exact << "\nforce_run_in_process=" << o.force_run_in_process
      << "\nexclude_should_panic=" << o.exclude_should_panic
      << "\nignored_mode=" << static_cast<int>(o.ignored_mode) << "\nrun_tests=" << o.run_tests
      << "\nrun_benchmarks=" << o.run_benchmarks << "\nlogfile=" << o.logfile.value_or("<none>")
      << "\nno_capture=" << o.no_capture << "\ncolor=" << static_cast<int>(o.color)
      << "\nformat=" << static_cast<int>(o.format) << "\nshuffle=" << o.shuffle << "\nshuffle_seed="
      << (o.shuffle_seed ? std::to_string(*o.shuffle_seed) : std::string("<none>"))
      << "\ntest_threads="
      << (o.test_threads ? std::to_string(*o.test_threads) : std::string("<none>")) << "\nskip=";
    list(o.skip);
    s << "\ntime_options=";
    // Absent time options must look different from present ones with default thresholds, because
    // asking for time reports without setting variables gives exactly the latter.
    if (o.time_options) {
        s << "ensure:" << o.time_options->ensure_time << " unit:";
        threshold(o.time_options->unit_threshold);
        s << " integration:";
        threshold(o.time_options->integration_threshold);
        s << " doc:";
        threshold(o.time_options->doc_threshold);
    } else {
        s << "<none>";
    }
    s << "\nfail_fast=" << o.fail_fast << "\nshow_output=" << o.show_output
      << "\nfailure_aborts_process=" << o.failure_aborts_process;
    return s.str();
}

// Marks a row whose outcome must be HelpShown. It carries no text, since the test checks the start
// of the usage text itself.
struct Help {};
// The full message the returned ParseError must have, compared character by character.
struct Error {
    std::string text;
};
// The text of the Panic that must leave the parser in place of a returned outcome. The rows use it
// for malformed environment variables, while malformed arguments give an Error.
struct Abort {
    std::string text;
};
// The defaults, changed as the case expects.
using Options = std::function<void(RunOptions&)>;
using Expected = std::variant<Help, Error, Abort, Options>;

// One table row, filled by position, so the order of the fields matters. The output field is
// compared for errors and successful parses; rows expecting help or an abort finish before that
// check.
struct Case {
    std::vector<std::string> args; // without the program path
    // All that the parser's lookup can find: a name missing here reads as unset, while a name with
    // an empty value reads as set.
    Env env;
    Expected expected;
    std::string output; // what reaches standard output, besides the help text
};

// The empty value is enough to unlock, as being set is what counts; other rows use "x" with the
// same effect. It doesn't replace `-Z unstable-options`, which the unstable options need as well.
const Env unlock_env = {{env::bootstrap, ""}};
// What `--report-time` gives when no time variable is set: ensure_time off, then the warn and
// critical limits for unit, integration and doc, in that order.
const TimeOptions default_time = {false, {50ms, 100ms}, {500ms, 1000ms}, {500ms, 1000ms}};

// Builds the refusal text. The kind separates flags, options with a value and format names, as in
// "shuffle" with "flag", "shuffle-seed" with "option" and "json" with "format".
std::string unstable(std::string_view name, std::string_view kind) {
    return "The \"" + std::string(name) + "\" " + std::string(kind) +
           " is accepted only by development builds of this runner, together with "
           "`-Z unstable-options`";
}

// Turns a lambda into Options, so that the row's variant holds that alternative.
Options set(std::function<void(RunOptions&)> change) {
    return change;
}
// Leaves the default RunOptions untouched. It serves rows where the input is accepted but changes
// nothing in the end, such as `-q` followed by `--format pretty`, where the explicit format wins.
const Options defaults = [](RunOptions&) {};

// Rows don't depend on each other, since the test builds a new argument list, lookup and output
// buffer for each. Rows with two mistakes at once fix which check comes first, so reordering
// checks in the parser shows up here.
const Case cases[] = {
    // Defaults and free arguments.
    {{}, {}, defaults, ""},
    {{"foo", "-", "bar"},
     {},
     set([](auto& o) {
         // A lone dash is a free argument like the others, not an option with a missing name.
         o.filters = {"foo", "-", "bar"};
     }),
     ""},
    {{"foo", "--", "--bar"},
     {},
     set([](auto& o) {
         // The first `--` ends the options and is itself dropped, so `--bar` becomes a filter and
         // is not looked up as an option.
         o.filters = {"foo", "--bar"};
     }),
     ""},
    {{"--", "--", "-q"},
     {},
     set([](auto& o) {
         // Just the first `--` is a separator. The second one is kept as a filter, and so is `-q`,
         // which therefore doesn't select the terse format.
         o.filters = {"--", "-q"};
     }),
     ""},
    {{"a", "--exact", "b"},
     {},
     set([](auto& o) {
         // Options may stand between free arguments, which keep their order.
         o.filters = {"a", "b"};
         o.exact = true;
     }),
     ""},
    {{""}, {}, set([](auto& o) { o.filters = {""}; }), ""},

    // Help wins over every validation, but not over tokenising errors.
    {{"--help"}, {}, Help{}, ""},
    {{"-h"}, {}, Help{}, ""},
    {{"--h"}, {}, Help{}, ""},
    {{"-qh"}, {}, Help{}, ""},
    {{"--help", "--test-threads", "0"}, {}, Help{}, ""},
    {{"--format", "json", "--help"}, {}, Help{}, ""},
    {{"--help", "--nosuch"}, {}, Error{"Unrecognized option: 'nosuch'"}, ""},
    {{"--help", "--help"}, {}, Error{"Option 'help' given more than once"}, ""},
    {{"--help=yes"}, {}, Error{"Option 'help' does not take an argument"}, ""},
    {{"--h=yes"}, {}, Error{"Option 'help' does not take an argument"}, ""},

    // Tokenising errors.
    {{"--nosuch"}, {}, Error{"Unrecognized option: 'nosuch'"}, ""},
    {{"--LIST"}, {}, Error{"Unrecognized option: 'LIST'"}, ""},
    {{"-x"}, {}, Error{"Unrecognized option: 'x'"}, ""},
    {{"-qx"}, {}, Error{"Unrecognized option: 'x'"}, ""},
    {{"--x"}, {}, Error{"Unrecognized option: 'x'"}, ""},
    {{"-\xc3\xa9"}, {}, Error{"Unrecognized option: '\xc3\xa9'"}, ""},
    {{"---list"}, {}, Error{"Unrecognized option: '-list'"}, ""},
    {{"--=x"}, {}, Error{"Unrecognized option: ''"}, ""},
    {{"-q=x"}, {}, Error{"Unrecognized option: '='"}, ""},
    {{"--list=yes"}, {}, Error{"Option 'list' does not take an argument"}, ""},
    {{"--list="}, {}, Error{"Option 'list' does not take an argument"}, ""},
    {{"--test-threads"}, {}, Error{"Argument to option 'test-threads' missing"}, ""},
    {{"--skip"}, {}, Error{"Argument to option 'skip' missing"}, ""},
    {{"-Z"}, unlock_env, Error{"Argument to option 'Z' missing"}, ""},
    {{"-qZ"}, unlock_env, Error{"Argument to option 'Z' missing"}, ""},
    {{"--list", "--list"}, {}, Error{"Option 'list' given more than once"}, ""},
    {{"-q", "--quiet"}, {}, Error{"Option 'quiet' given more than once"}, ""},
    {{"-qq"}, {}, Error{"Option 'quiet' given more than once"}, ""},
    {{"--nocapture", "--nocapture"}, {}, Error{"Option 'nocapture' given more than once"}, ""},
    {{"--color", "never", "--color=never"}, {}, Error{"Option 'color' given more than once"}, ""},
    // Counts are checked after the whole line is read, in the order of the option table.
    {{"--list", "--list", "--nosuch"}, {}, Error{"Unrecognized option: 'nosuch'"}, ""},
    {{"-q", "-q", "--list", "--list"}, {}, Error{"Option 'list' given more than once"}, ""},

    // Values: attached, clustered, or the next argument whatever it looks like.
    {{"--test-threads", "+4"}, {}, set([](auto& o) { o.test_threads = 4; }), ""},
    {{"--test-threads=8"}, {}, set([](auto& o) { o.test_threads = 8; }), ""},
    {{"--test-threads", "18446744073709551615"},
     {},
     set([](auto& o) { o.test_threads = 18446744073709551615u; }),
     ""},
    {{"--test-threads", "0"}, {}, Error{"argument for --test-threads must not be 0"}, ""},
    {{"--test-threads", "abc"},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: invalid digit found in "
           "string)"},
     ""},
    {{"--test-threads", ""},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: cannot parse integer from "
           "empty string)"},
     ""},
    {{"--test-threads="},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: cannot parse integer from "
           "empty string)"},
     ""},
    {{"--test-threads", "-1"},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: invalid digit found in "
           "string)"},
     ""},
    {{"--test-threads", "+"},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: invalid digit found in "
           "string)"},
     ""},
    {{"--test-threads", "18446744073709551616"},
     {},
     Error{"argument for --test-threads must be a number > 0 (error: number too large to fit in "
           "target type)"},
     ""},
    {{"--skip", "a", "--skip", "b"},
     {},
     set([](auto& o) {
         // Repeating `--skip` adds to the list, whereas a second `--color` or `--list` is an
         // error.
         o.skip = {"a", "b"};
     }),
     ""},
    {{"--skip", "--list", "--skip=", "x"},
     {},
     set([](auto& o) {
         // `--list` is consumed as the value here, so o.list stays off. `--skip=` already has a
         // value, the empty string, so it doesn't take the `x` after it, which ends up as a
         // filter.
         o.skip = {"--list", ""};
         o.filters = {"x"};
     }),
     ""},

    // Formats and colours.
    {{"-q"}, {}, set([](auto& o) { o.format = OutputFormat::Terse; }), ""},
    {{"--quiet"}, {}, set([](auto& o) { o.format = OutputFormat::Terse; }), ""},
    {{"-q", "--format", "pretty"}, {}, defaults, ""},
    {{"--format=terse"}, {}, set([](auto& o) { o.format = OutputFormat::Terse; }), ""},
    {{"--format", "json"}, {}, Error{unstable("json", "format")}, ""},
    {{"--format", "junit"}, {}, Error{unstable("junit", "format")}, ""},
    {{"--format", "json"}, unlock_env, Error{unstable("json", "format")}, ""},
    {{"-Z", "unstable-options", "--format", "json"},
     unlock_env,
     set([](auto& o) { o.format = OutputFormat::Json; }),
     ""},
    {{"--format=junit", "-Zunstable-options"},
     unlock_env,
     set([](auto& o) { o.format = OutputFormat::Junit; }),
     ""},
    {{"--format", "xml"},
     {},
     Error{"argument for --format must be pretty, terse, json or junit (was xml)"},
     ""},
    {{"--format", "Pretty"},
     {},
     Error{"argument for --format must be pretty, terse, json or junit (was Pretty)"},
     ""},
    {{"--color", "auto"}, {}, defaults, ""},
    {{"--color", "always"}, {}, set([](auto& o) { o.color = ColorConfig::ColorAlways; }), ""},
    {{"--color=never"}, {}, set([](auto& o) { o.color = ColorConfig::ColorNever; }), ""},
    {{"--color", "sometimes"},
     {},
     Error{"argument for --color must be auto, always, or never (was sometimes)"},
     ""},

    // Plain flags.
    {{"--list", "--exact", "--show-output"},
     {},
     set([](auto& o) {
         // These flags work with an empty environment, so none of them is behind the unstable
         // gate.
         o.list = true;
         o.exact = true;
         o.show_output = true;
     }),
     ""},
    {{"--bench"},
     {},
     set([](auto& o) {
         // `--bench` on its own switches the tests off. The next row adds `--test`, which leaves
         // run_tests at its default, so both kinds run.
         o.run_benchmarks = true;
         o.run_tests = false;
     }),
     ""},
    {{"--bench", "--test"}, {}, set([](auto& o) { o.run_benchmarks = true; }), ""},
    {{"--test"}, {}, defaults, ""},
    {{"--include-ignored"},
     {},
     set([](auto& o) { o.ignored_mode = IgnoredMode::IncludeIgnored; }),
     ""},
    {{"--ignored"}, {}, set([](auto& o) { o.ignored_mode = IgnoredMode::OnlyIgnored; }), ""},
    {{"--include-ignored", "--ignored"},
     {},
     Error{"the options --include-ignored and --ignored are mutually exclusive"},
     ""},
    {{"--logfile", "out.txt"},
     {},
     set([](auto& o) { o.logfile = "out.txt"; }),
     "warning: `--logfile` is deprecated"},
    {{"--logfile="},
     {},
     set([](auto& o) { o.logfile = ""; }),
     "warning: `--logfile` is deprecated"},
    // A failing later step means no warning.
    {{"--logfile", "out.txt", "--color", "x"},
     {},
     Error{"argument for --color must be auto, always, or never (was x)"},
     ""},

    // Output capture.
    {{"--no-capture"}, {}, set([](auto& o) { o.no_capture = true; }), ""},
    {{"--nocapture"}, {}, set([](auto& o) { o.no_capture = true; }), ""},
    {{"--nocapture", "--no-capture"}, {}, set([](auto& o) { o.no_capture = true; }), ""},
    {{}, {{env::nocapture, ""}}, set([](auto& o) { o.no_capture = true; }), ""},
    {{}, {{env::nocapture, "1"}}, set([](auto& o) { o.no_capture = true; }), ""},
    {{}, {{env::nocapture, "0"}}, defaults, ""},

    // The unstable gate.
    {{"-Z", "unstable-options"},
     {},
     Error{"the option `Z` is only accepted by development builds of this runner"},
     ""},
    {{"-Z", "unstable-options"}, unlock_env, defaults, ""},
    {{"--Z", "unstable-options"}, unlock_env, defaults, ""},
    {{"--Z=unstable-options"}, unlock_env, defaults, ""},
    {{"-Z", "unstable"}, unlock_env, Error{"Unrecognized option to `Z`"}, ""},
    {{"-Z", "unstable"},
     {},
     Error{"the option `Z` is only accepted by development builds of this runner"},
     ""},
    {{"--force-run-in-process"}, {}, Error{unstable("force-run-in-process", "flag")}, ""},
    {{"--exclude-should-panic"}, {}, Error{unstable("exclude-should-panic", "flag")}, ""},
    {{"--fail-fast"}, {}, Error{unstable("fail-fast", "flag")}, ""},
    {{"--report-time"}, {}, Error{unstable("report-time", "flag")}, ""},
    {{"--ensure-time"}, {}, Error{unstable("ensure-time", "flag")}, ""},
    {{"--shuffle"}, {}, Error{unstable("shuffle", "flag")}, ""},
    {{"--shuffle-seed", "1"}, {}, Error{unstable("shuffle-seed", "option")}, ""},
    {{"--shuffle-seed", "x"}, {}, Error{unstable("shuffle-seed", "option")}, ""},
    {{"-Zunstable-options", "--force-run-in-process", "--exclude-should-panic", "--fail-fast",
      "--shuffle"},
     unlock_env,
     set([](auto& o) {
         // One `-Zunstable-options`, the attached form of `-Z unstable-options`, unlocks all four
         // flags. Each of them is refused without it in the rows above.
         o.force_run_in_process = true;
         o.exclude_should_panic = true;
         o.fail_fast = true;
         o.shuffle = true;
     }),
     ""},

    // The order of the validation steps.
    {{"--fail-fast", "--force-run-in-process"},
     {},
     Error{unstable("force-run-in-process", "flag")},
     ""},
    {{"--report-time", "--fail-fast"}, {}, Error{unstable("fail-fast", "flag")}, ""},
    {{"--shuffle", "--ensure-time"}, {}, Error{unstable("ensure-time", "flag")}, ""},
    {{"--shuffle-seed", "1", "--shuffle"}, {}, Error{unstable("shuffle", "flag")}, ""},
    {{"--ignored", "--include-ignored", "--shuffle-seed", "1"},
     {},
     Error{unstable("shuffle-seed", "option")},
     ""},
    {{"--test-threads", "0", "--ignored", "--include-ignored"},
     {},
     Error{"the options --include-ignored and --ignored are mutually exclusive"},
     ""},
    {{"--format", "xml", "--color", "x", "--test-threads", "0"},
     {},
     Error{"argument for --test-threads must not be 0"},
     ""},
    {{"--format", "xml", "--color", "x"},
     {},
     Error{"argument for --color must be auto, always, or never (was x)"},
     ""},
    // An unstable-flag error comes before the time variables are read.
    {{"--report-time", "--fail-fast"},
     {{env::time_unit, "bad"}},
     Error{unstable("fail-fast", "flag")},
     ""},

    // Shuffling and its variables, read only when unlocked.
    {{}, {{env::shuffle, "1"}}, defaults, ""},
    {{}, {{env::shuffle_seed, "abc"}}, defaults, ""},
    {{"-Zunstable-options"},
     {{env::bootstrap, "x"}, {env::shuffle, "1"}},
     set([](auto& o) { o.shuffle = true; }),
     ""},
    {{"-Zunstable-options"},
     {{env::bootstrap, "x"}, {env::shuffle, ""}},
     set([](auto& o) { o.shuffle = true; }),
     ""},
    {{"-Zunstable-options"}, {{env::bootstrap, "x"}, {env::shuffle, "0"}}, defaults, ""},
    {{"-Zunstable-options", "--shuffle-seed", "18446744073709551615"},
     unlock_env,
     set([](auto& o) { o.shuffle_seed = 18446744073709551615u; }),
     ""},
    {{"-Zunstable-options", "--shuffle-seed", "+0"},
     unlock_env,
     set([](auto& o) { o.shuffle_seed = 0; }),
     ""},
    {{"-Zunstable-options", "--shuffle-seed", "18446744073709551616"},
     unlock_env,
     Error{"argument for --shuffle-seed must be a number (error: number too large to fit in "
           "target type)"},
     ""},
    {{"-Zunstable-options", "--shuffle-seed", "-3"},
     unlock_env,
     Error{"argument for --shuffle-seed must be a number (error: invalid digit found in string)"},
     ""},
    {{"-Zunstable-options", "--shuffle-seed="},
     unlock_env,
     Error{"argument for --shuffle-seed must be a number (error: cannot parse integer from empty "
           "string)"},
     ""},
    {{"-Zunstable-options"},
     {{env::bootstrap, ""}, {env::shuffle_seed, "+12"}},
     set([](auto& o) { o.shuffle_seed = 12; }),
     ""},
    // The option wins over the variable, which is then not even read.
    {{"-Zunstable-options", "--shuffle-seed", "7"},
     {{env::bootstrap, ""}, {env::shuffle_seed, "abc"}},
     set([](auto& o) { o.shuffle_seed = 7; }),
     ""},
    {{"-Zunstable-options"},
     {{env::bootstrap, ""}, {env::shuffle_seed, "abc"}},
     Abort{"TESTRUN_SHUFFLE_SEED is `abc`, should be a number."},
     ""},
    {{"-Zunstable-options"},
     {{env::bootstrap, ""}, {env::shuffle_seed, ""}},
     Abort{"TESTRUN_SHUFFLE_SEED is ``, should be a number."},
     ""},

    // Time options and their variables, read only when asked for.
    {{"-Zunstable-options", "--report-time"},
     unlock_env,
     set([](auto& o) { o.time_options = default_time; }),
     ""},
    {{"-Zunstable-options", "--ensure-time"},
     unlock_env,
     set(
         [](auto& o) {
             // `--ensure-time` creates the time options by itself, without `--report-time`, and
             // keeps the default thresholds.
             o.time_options = default_time;
             o.time_options->ensure_time = true;
         }),
     ""},
    {{"-Zunstable-options", "--report-time", "--ensure-time"},
     {{env::bootstrap, ""},
      {env::time_unit, "10,20"},
      {env::time_integration, "+0,0"},
      {env::time_doc, "3000,3000"}},
     set([](auto& o) {
         // Each variable holds warn and critical in milliseconds, so "3000,3000" becomes 3s for
         // both. A leading plus and zero are accepted, and warn may equal critical; it may not
         // exceed it, as the "20,10" row below shows.
         o.time_options = TimeOptions{true, {10ms, 20ms}, {0ms, 0ms}, {3s, 3s}};
     }),
     ""},
    {{}, {{env::time_unit, "bad"}}, defaults, ""},
    {{"-Zunstable-options", "--report-time"},
     {{env::bootstrap, ""}, {env::time_unit, "100"}},
     Abort{"Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated by comma, "
           "but got 100"},
     ""},
    // Unit is read first, then integration, then doc.
    {{"-Zunstable-options", "--report-time"},
     {{env::bootstrap, ""}, {env::time_integration, "x,1"}, {env::time_doc, "1"}},
     Abort{"Duration value in variable TESTRUN_TIME_INTEGRATION is expected to be a number, but "
           "got x"},
     ""},
    {{"-Zunstable-options", "--report-time"},
     {{env::bootstrap, ""}, {env::time_doc, "20,10"}},
     Abort{"Test execution warn time should be less or equal to the critical time"},
     ""},
    // The abort comes before any later validation error.
    {{"-Zunstable-options", "--report-time", "--test-threads", "0"},
     {{env::bootstrap, ""}, {env::time_unit, ","}},
     Abort{"Duration value in variable TESTRUN_TIME_UNIT is expected to be a number, but got "},
     ""},
};

// Quotes each argument, so that an empty one can still be seen in a failure message.
std::string show(const std::vector<std::string>& args) {
    std::string text;
    for (const auto& arg : args)
        text += "'" + arg + "' ";
    return text;
}

// The aborts expected here are caught in the test: their failure reports would only be noise.
class QuietFailureReports {
public:
    // The hook ignores the report and nothing else: the Panic is still thrown and reaches the
    // catch in the table test.
    QuietFailureReports() {
        set_report_hook([](const PanicInfo&) {});
    }
    // Runs on an early return from a failed ASSERT too, so the silence ends with the test. It sets
    // an empty hook and doesn't bring back an earlier one, so an inner guard would end the silence
    // of an outer one.
    ~QuietFailureReports() { set_report_hook({}); }
    // A copy would reset the hook in its own destructor while the original is still in scope.
    QuietFailureReports(const QuietFailureReports&) = delete;
    QuietFailureReports& operator=(const QuietFailureReports&) = delete;
};

// Calls the parser once per row, then lets the kind of the expected value choose the checks. A
// failed EXPECT moves on, but a failed ASSERT returns from the whole test, so the rows after it
// are not run.
TEST(ParseCommandLine, Table) {
    const QuietFailureReports quiet;
    for (const Case& c : cases) {
        // The trace shows the arguments but not the environment, so rows with the same arguments
        // have to be told apart by their expected text.
        SCOPED_TRACE("args: " + show(c.args));
        // Rows leave out the program path. The name put here must match the one in the usage line
        // checked below.
        std::vector<std::string> args = {"prog"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
            // The map's transparent comparator, std::less<>, lets find take the string_view
            // without building a string first.
            const auto found = c.env.find(name);
            if (found == c.env.end())
                return std::nullopt;
            return found->second;
        };
        std::string output;
        // Appends, so the checks don't depend on how many calls the parser splits its output into.
        const OutputSink out = [&](std::string_view bytes) { output += bytes; };

        // After the try block one of these two is filled: outcome if the parser returned, aborted
        // if it threw a Panic. Other exception types are not caught here.
        std::optional<ParseOutcome> outcome;
        std::optional<std::string> aborted;
        try {
            outcome = parse_command_line(args, env, out);
        } catch (const Panic& panic) {
            // A payload without text gets a marker, so the row fails in a readable comparison and
            // nothing empty is dereferenced.
            aborted = panic.payload().text() ? *panic.payload().text() : "<non-text payload>";
        }

        // Comes first because outcome is empty after an abort. If the parser returned instead, the
        // comparison shows "<no abort>" against the expected text.
        if (const auto* abort = std::get_if<Abort>(&c.expected)) {
            EXPECT_EQ(aborted.value_or("<no abort>"), abort->text);
            continue;
        }
        // The checks below dereference outcome, so an unexpected abort has to stop the test here.
        ASSERT_FALSE(aborted) << "aborted: " << *aborted;
        if (std::holds_alternative<Help>(c.expected)) {
            EXPECT_TRUE(std::holds_alternative<HelpShown>(*outcome));
            // Checks the first line only, so the list of options under it can change without
            // touching the table.
            EXPECT_TRUE(output.starts_with("Usage: prog [OPTIONS] [FILTERS...]\n")) << output;
            continue;
        }
        // Reached by error rows as well as successful ones. An empty expected output thus also
        // proves silence, for instance that `--logfile out.txt --color x` fails without printing
        // the deprecation warning.
        EXPECT_EQ(output, c.output);
        if (const auto* error = std::get_if<Error>(&c.expected)) {
            // Null when the parser gave options or help instead, so the assertion must come before
            // the message is read.
            const auto* got = std::get_if<ParseError>(&*outcome);
            ASSERT_TRUE(got) << "expected the error " << error->text;
            EXPECT_EQ(got->message, error->text);
            continue;
        }
        const auto* got = std::get_if<RunOptions>(&*outcome);
        // The failure text says what came instead. With options ruled out, an outcome that isn't
        // an error must be help.
        ASSERT_TRUE(got) << "expected options, got "
                         << (std::holds_alternative<ParseError>(*outcome)
                                 ? std::get<ParseError>(*outcome).message
                                 : std::string("help"));
        // The row's function edits a default-constructed value, so changing a default in
        // RunOptions also changes the expectation of each successful row that doesn't set that
        // field.
        RunOptions expected;
        std::get<Options>(c.expected)(expected);
        EXPECT_EQ(describe(*got), describe(expected));
    }
}

// Uses a path with a drive, backslashes and a space to show that it is printed unchanged, neither
// cut down to the file name nor quoted.
TEST(ParseCommandLine, UsageNamesTheProgramAsGiven) {
    std::string output;
    const OutputSink out = [&](std::string_view bytes) { output += bytes; };
    const EnvLookup no_env = [](std::string_view) { return std::nullopt; };

    ASSERT_TRUE(std::holds_alternative<HelpShown>(
        parse_command_line({"C:\\dir with space\\t.exe", "-h"}, no_env, out)));
    // Also fixes the blank line and the `Options:` heading after the usage line, which the table
    // doesn't check.
    EXPECT_TRUE(output.starts_with("Usage: C:\\dir with space\\t.exe [OPTIONS] [FILTERS...]\n\n"
                                   "Options:\n"))
        << output;
}

// With an empty list there is no args[0], so the parser may not read the program path before
// knowing that it exists. The result must equal that of a list holding just the path.
TEST(ParseCommandLine, NoArgumentsAtAllGiveTheDefaults) {
    std::string output;
    const OutputSink out = [&](std::string_view bytes) { output += bytes; };
    const EnvLookup no_env = [](std::string_view) { return std::nullopt; };
    const ParseOutcome outcome = parse_command_line({}, no_env, out);
    // std::get throws on the wrong alternative, so the kind is asserted first.
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_EQ(describe(std::get<RunOptions>(outcome)), describe(RunOptions{}));
    EXPECT_EQ(output, "");
}

} // namespace
} // namespace runner::cli
