/*
 * Turns the process arguments and environment into run options, a request for help that has been
 * answered, or an error text. The arguments are first split against the option table; help is
 * answered next, and only then does validation read the matches and the variables in a fixed
 * order. Environment and output come in as functions, so only the overload at the end touches the
 * process. Bad arguments come back as errors, while a malformed shuffle seed in the environment
 * panics.
 */
#include "runner/cli/parse.h"

#include "platform/stdio.h"
#include "platform/system.h"
#include "runner/cli/help.h"
#include "runner/cli/option_table.h"
#include "runner/cli/shard_env.h"
#include "runner/cli/time_threshold.h"
#include "runner/cli/tokenize.h"
#include "runner/core/env_names.h"
#include "runner/core/env_number.h"
#include "runner/core/number.h"
#include "runner/core/panic.h"

#include <cstdint>
#include <limits>
#include <span>

namespace runner::cli {
namespace {

// A limit that a duration in nanoseconds still holds (about 292 years) with room to add to it.
constexpr std::uint64_t max_timeout_seconds = 100ull * 365 * 24 * 3600;

std::string unstable_error(std::string_view name, std::string_view kind) {
    return "The \"" + std::string(name) + "\" " + std::string(kind) +
           " is accepted only by development builds of this runner, together with "
           "`-Z unstable-options`";
}

// Set and not "0" (the empty value counts as set).
bool switched_on(const EnvLookup& env, std::string_view name) {
    const auto value = env(name);
    return value && *value != "0";
}

// Validation and defaults, in their order; the first failure wins.
ParseOutcome validate(const Matches& m, const EnvLookup& env, const OutputSink& out) {
    RunOptions options;

    // Becomes true only when `-Z unstable-options` is given and the bootstrap variable is set; its
    // value does not matter, so an empty one will do. The unstable options below all depend on it,
    // which is why `Z` is handled first.
    bool unlocked = false;
    if (const auto z = m.value("Z")) {
        if (!env(env::bootstrap))
            return ParseError{"the option `Z` is only accepted by development builds of this "
                              "runner"};
        if (*z != "unstable-options")
            return ParseError{"Unrecognized option to `Z`"};
        unlocked = true;
    }

    struct UnstableFlag {
        std::string_view name;
        bool RunOptions::*field;
    };
    // The member pointer lets one loop set a different field for each flag. When several are given
    // without the unlock, the first in this list is the one reported.
    for (const UnstableFlag flag :
         {UnstableFlag{"force-run-in-process", &RunOptions::force_run_in_process},
          UnstableFlag{"exclude-should-panic", &RunOptions::exclude_should_panic},
          UnstableFlag{"fail-fast", &RunOptions::fail_fast}}) {
        if (!m.has(flag.name))
            continue;
        if (!unlocked)
            return ParseError{unstable_error(flag.name, "flag")};
        options.*flag.field = true;
    }

    const bool report_time = m.has("report-time");
    const bool ensure_time = m.has("ensure-time");
    if (report_time && !unlocked)
        return ParseError{unstable_error("report-time", "flag")};
    if (ensure_time && !unlocked)
        return ParseError{unstable_error("ensure-time", "flag")};
    // Either flag turns the time options on, but only `ensure-time` sets the field of that name.
    // Without both flags the threshold variables are not read here.
    if (report_time || ensure_time) {
        TimeOptions time;
        time.ensure_time = ensure_time;
        time.unit_threshold = threshold_from_env(env::time_unit, default_unit_threshold, env);
        time.integration_threshold =
            threshold_from_env(env::time_integration, default_integration_threshold, env);
        time.doc_threshold = threshold_from_env(env::time_doc, default_doc_threshold, env);
        options.time_options = time;
    }

    if (m.has("shuffle")) {
        if (!unlocked)
            return ParseError{unstable_error("shuffle", "flag")};
        options.shuffle = true;
    } else if (unlocked) {
        // The variable counts only when there is no flag and the unstable options are unlocked;
        // otherwise it is ignored without an error.
        options.shuffle = switched_on(env, env::shuffle);
    }

    if (const auto seed = m.value("shuffle-seed")) {
        if (!unlocked)
            return ParseError{unstable_error("shuffle-seed", "option")};
        const auto parsed = parse_decimal(*seed);
        if (const auto* error = std::get_if<NumberError>(&parsed)) {
            return ParseError{"argument for --shuffle-seed must be a number (error: " +
                              std::string(number_error_text(*error)) + ")"};
        }
        options.shuffle_seed = std::get<std::uint64_t>(parsed);
    } else if (unlocked) {
        if (const auto value = env(env::shuffle_seed)) {
            const auto parsed = parse_decimal(*value);
            // Unlike a bad `--shuffle-seed`, which is returned as an error, a bad seed from the
            // environment ends in a panic. It is read only when the option is absent.
            if (!std::holds_alternative<std::uint64_t>(parsed))
                panic(std::string(env::shuffle_seed) + " is `" + *value + "`, should be a number.");
            options.shuffle_seed = std::get<std::uint64_t>(parsed);
        }
    }

    const bool include_ignored = m.has("include-ignored");
    const bool ignored = m.has("ignored");
    const bool quiet = m.has("quiet");
    options.exact = m.has("exact");
    options.list = m.has("list");
    options.skip = m.values("skip");
    options.run_benchmarks = m.has("bench");
    // Tests run by default. `--bench` alone turns them off, and `--bench --test` runs both.
    options.run_tests = !options.run_benchmarks || m.has("test");
    options.logfile = m.value("logfile");

    if (include_ignored && ignored)
        return ParseError{"the options --include-ignored and --ignored are mutually exclusive"};
    options.ignored_mode = include_ignored ? IgnoredMode::IncludeIgnored
                           : ignored       ? IgnoredMode::OnlyIgnored
                                           : IgnoredMode::SkipIgnored;

    options.filters = m.free();

    // Either spelling of the flag wins over the variable, even over a value of "0".
    if (m.has("nocapture") || m.has("no-capture"))
        options.no_capture = true;
    else
        options.no_capture = switched_on(env, env::nocapture);

    if (const auto threads = m.value("test-threads")) {
        // Passing the largest size_t as the limit keeps the cast below from cutting the value
        // where size_t is narrower than 64 bits.
        const auto parsed = parse_decimal(*threads, std::numeric_limits<std::size_t>::max());
        if (const auto* error = std::get_if<NumberError>(&parsed)) {
            return ParseError{"argument for --test-threads must be a number > 0 (error: " +
                              std::string(number_error_text(*error)) + ")"};
        }
        const auto count = static_cast<std::size_t>(std::get<std::uint64_t>(parsed));
        // Zero parses as a number, so it needs its own check. Without the option, `test_threads`
        // stays empty rather than getting a default here.
        if (count == 0)
            return ParseError{"argument for --test-threads must not be 0"};
        options.test_threads = count;
    }

    // The comparison is exact, so "Always" is an error.
    const std::string color = m.value("color").value_or("auto");
    if (color == "auto")
        options.color = ColorConfig::ColorAuto;
    else if (color == "always")
        options.color = ColorConfig::ColorAlways;
    else if (color == "never")
        options.color = ColorConfig::ColorNever;
    else
        return ParseError{"argument for --color must be auto, always, or never (was " + color +
                          ")"};

    // An explicit format wins over `--quiet`: `--quiet --format pretty` stays pretty. Only json
    // and junit need the unlock.
    if (const auto format = m.value("format")) {
        if (*format == "pretty") {
            options.format = OutputFormat::Pretty;
        } else if (*format == "terse") {
            options.format = OutputFormat::Terse;
        } else if (*format == "json" || *format == "junit") {
            if (!unlocked)
                return ParseError{unstable_error(*format, "format")};
            options.format = *format == "json" ? OutputFormat::Json : OutputFormat::Junit;
        } else {
            return ParseError{"argument for --format must be pretty, terse, json or junit (was " +
                              *format + ")"};
        }
    } else {
        options.format = quiet ? OutputFormat::Terse : OutputFormat::Pretty;
    }

    options.show_output = m.has("show-output");

    // The string alternative is an error text; the other is an optional that may be empty, which
    // leaves the run unsharded.
    auto shard = shard_from_env(env);
    if (auto* error = std::get_if<std::string>(&shard))
        return ParseError{std::move(*error)};
    options.shard = std::get<std::optional<Shard>>(shard);
    options.shard_status_file = env(env::shard_status_file);
    if (const auto timeout = env(env::test_timeout)) {
        const auto seconds = parse_env_number(*timeout);
        // The upper bound is tested before the conversion below, which multiplies by 10^9: the
        // largest accepted value gives about 3.15 * 10^18 nanoseconds, under the signed 64-bit
        // limit of about 9.22 * 10^18.
        if (!seconds || *seconds == 0 || *seconds > max_timeout_seconds)
            return ParseError{std::string(env::test_timeout) + " is `" + *timeout +
                              "`, should be a positive whole number of seconds"};
        options.test_timeout = std::chrono::seconds(*seconds);
    }
    options.xml_output_file = env(env::xml_output_file);
    options.premature_exit_file = env(env::premature_exit_file);

    // Kept after the last check that can fail, so that an error outcome writes no output; the fuzz
    // target traps on one that does.
    if (options.logfile)
        out("warning: `--logfile` is deprecated");
    return options;
}

} // namespace

ParseOutcome parse_command_line(const std::vector<std::string>& args, const EnvLookup& env,
                                const OutputSink& out) {
    const std::span<const OptionInfo> table = option_table();
    // The program path is skipped. `subspan(1)` on an empty span is undefined, so an empty
    // argument list is handled apart.
    const std::span<const std::string> rest =
        args.empty() ? std::span<const std::string>() : std::span(args).subspan(1);
    auto tokens = tokenize(rest, table);
    if (auto* error = std::get_if<std::string>(&tokens))
        return ParseError{std::move(*error)};
    const Matches& matches = std::get<Matches>(tokens);
    // Help comes before validation, so `--help --color=pink` prints the help and not the color
    // error. Errors from splitting the arguments still come first.
    if (matches.has("help")) {
        out(help_text(args.empty() ? std::string_view("...") : std::string_view(args.front()),
                      table));
        return HelpShown{};
    }
    return validate(matches, env, out);
}

} // namespace runner::cli

namespace runner {

// Binds the parser to the real environment and standard output.
ParseOutcome parse_command_line(const std::vector<std::string>& args) {
    return cli::parse_command_line(
        args, [](std::string_view name) { return platform::get_env(name); },
        [](std::string_view bytes) { platform::write_std(platform::StdStream::Out, bytes); });
}

} // namespace runner
