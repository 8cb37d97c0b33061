/*
 * Runs the selected tests or lists them, with one formatter and one state object per flow.
 * run_console opens the caller's files, builds the run list and hands the same event callback to
 * the supervised path or to run_tests. Events pass through handle_event, which logs a completed
 * test, reports it and then counts it in RunState. The formatter reads that state during the run
 * and at its end, so the fields it needs are set before on_run_finish. The XML and log files are
 * committed after the report, and also when an exception stops the run.
 */
#include "runner/run_flow.h"

#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/report_file.h"
#include "platform/stdio.h"
#include "runner/bench/format.h"
#include "runner/core/env_names.h"
#include "runner/core/quoted.h"
#include "runner/exec/concurrency.h"
#include "runner/exec/run_loop.h"
#include "runner/report/formats.h"
#include "runner/report/tee_format.h"
#include "runner/report/time_text.h"
#include "runner/select/run_list.h"
#include "runner/select/select.h"
#include "runner/supervise/supervisor.h"
#include "runner/term/terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

void write_log(const std::unique_ptr<platform::ReplacingFile>& log, std::string_view line) {
    // A null log means that no log file was asked for, so callers need not test for one.
    if (!log)
        return;
    try {
        log->write(line);
    } catch (const std::system_error& error) {
        // The error code is kept and the context replaced, so a failed write and a failed commit
        // read the same to the user.
        throw std::system_error(error.code(), "write log file");
    }
}

// The log takes its place as the run ends.
void commit_log(platform::ReplacingFile& log) {
    try {
        log.commit();
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "write log file");
    }
}

// Opens a file that the run writes for its caller; `name` is how the caller named it (a variable,
// an option), `what` the context of any other error.
template <typename Open>
auto open_caller_file(const std::string& path, const char* name, const char* what,
                      const Open& open) {
    try {
        // The return type follows `open`: a file object for the log and the XML report, nothing
        // for the shard marker.
        return open();
    } catch (const std::system_error& error) {
        // The error category tells a refused path from an ordinary I/O error. RefusedOutputFile
        // does not derive from std::system_error, so a handler for the latter lets it through.
        if (error.code().category() == platform::path_refusal_category())
            throw RefusedOutputFile(std::string("cannot create ") + name + " " +
                                    runner::quoted(path) + ": " + error.code().message());
        throw std::system_error(error.code(), what);
    }
}

// Makes the verdict part of a log line; handle_event adds the test name and the time. A failure
// with the message "the reason" gives "failed: the reason".
std::string log_result_text(const TestDescriptor& desc, const TestResult& result) {
    struct Visitor {
        const TestDescriptor& desc;
        std::string operator()(const result::Ok&) const { return "ok"; }
        std::string operator()(const result::Failed&) const { return "failed"; }
        std::string operator()(const result::FailedWithMessage& r) const {
            return "failed: " + r.message;
        }
        std::string operator()(const result::Ignored&) const {
            // The reason for ignoring stands in the descriptor, not in the result, which is why
            // the visitor carries the descriptor.
            return desc.ignore_message ? "ignored: " + std::string(*desc.ignore_message)
                                       : "ignored";
        }
        std::string operator()(const result::Bench& r) const { return format_summary(r.samples); }
        std::string operator()(const result::TimeLimitExceeded&) const {
            return "failed (time limit exceeded)";
        }
    };
    // std::visit needs an overload for each alternative, so a new kind of result must be given a
    // text here before this compiles.
    return std::visit(Visitor{desc}, result);
}

// Takes the outcome apart: the descriptor and output may be moved into the state's lists, so
// nothing may read the outcome after this call.
void count_outcome(TestOutcome&& outcome, RunState& state) {
    TestDescriptor& desc = outcome.descriptor;
    CapturedOutput& output = outcome.stdout_bytes;
    struct Visitor {
        RunState& state;
        TestDescriptor& desc;
        CapturedOutput& output;
        void operator()(const result::Ok&) {
            ++state.passed;
            if (state.show_output)
                state.successes.emplace_back(std::move(desc), std::move(output));
        }
        void operator()(const result::Failed&) {
            ++state.failed;
            state.failures.emplace_back(std::move(desc), std::move(output));
        }
        void operator()(const result::FailedWithMessage& r) {
            ++state.failed;
            // The message joins the captured output, so the list of failures needs no separate
            // field for it: output "out c\n" with message "why" is kept as "out c\nnote: why".
            output.append("note: ");
            output.append(r.message);
            state.failures.emplace_back(std::move(desc), std::move(output));
        }
        void operator()(const result::Ignored&) {
            ++state.ignored;
            state.ignored_tests.emplace_back(std::move(desc), std::move(output));
        }
        void operator()(const result::Bench& r) {
            ++state.measured;
            // Metrics are keyed by name: a second benchmark of the same name replaces the first
            // metric, while `measured` counts both. With median 250, min 200 and max 300 the
            // metric is 250 with a noise of 100.
            state.metrics.insert_or_assign(
                std::string(desc.name.text()),
                Metric{r.samples.summary.median, r.samples.summary.max - r.samples.summary.min});
        }
        void operator()(const result::TimeLimitExceeded&) {
            // Time-outs count as failed but have their own list, so `failed` can exceed the size
            // of `failures`.
            ++state.failed;
            state.time_failures.emplace_back(std::move(desc), std::move(output));
        }
    };
    std::visit(Visitor{state, desc, output}, outcome.result);
}

// Width of the longest benchmark name, in bytes, or 0 without benchmarks. Names of plain tests are
// skipped: a test name of 30 bytes beside a benchmark name of 12 gives 12.
std::size_t name_width(std::span<const TestEntry* const> entries) {
    std::size_t width = 0;
    for (const TestEntry* entry : entries) {
        if (is_benchmark_kind(entry->fn))
            width = std::max(width, entry->desc.name.text().size());
    }
    return width;
}

bool use_color(const RunOptions& options) {
    switch (options.color) {
    case ColorConfig::ColorAlways:
        return true;
    case ColorConfig::ColorNever:
        return false;
    case ColorConfig::ColorAuto:
        break;
    }
    // Automatic color needs both a console and captured tests; with no_capture it stays off even
    // on a console.
    return !options.no_capture && platform::is_console(platform::StdStream::Out);
}

std::unique_ptr<ReportFormatter> run_formatter(const RunOptions& options, std::size_t width,
                                               bool multithreaded) {
    std::unique_ptr<OutputSink> out = make_stdout_terminal();
    switch (options.format) {
    case OutputFormat::Pretty:
        return make_pretty_format(std::move(out), use_color(options), width, multithreaded,
                                  options.time_options);
    case OutputFormat::Terse:
        return make_terse_format(std::move(out), use_color(options), width, multithreaded);
    case OutputFormat::Json:
        return make_json_format(std::move(out));
    case OutputFormat::Junit:
        break;
    }
    // JUnit leaves the switch by its break, so the function ends in a return whatever the format.
    return make_junit_format(std::move(out));
}

std::unique_ptr<ReportFormatter> list_formatter(const RunOptions& options) {
    std::unique_ptr<OutputSink> out = make_stdout_terminal();
    switch (options.format) {
    case OutputFormat::Terse:
        return make_terse_format(std::move(out), false, 0, false);
    case OutputFormat::Json:
        return make_json_format(std::move(out));
    case OutputFormat::Pretty:
    case OutputFormat::Junit:
        break;
    }
    // A JUnit listing falls back to the pretty format. Listings have no color, no name column and
    // no times, hence the fixed arguments.
    return make_pretty_format(std::move(out), false, 0, false, std::nullopt);
}

std::size_t thread_count(const RunOptions& options) {
    return options.test_threads ? *options.test_threads : default_concurrency();
}

// Tells whoever split the tests into shards that this run took its shard: the file is created when
// missing and left as it is otherwise.
void touch_shard_status_file(const std::string& path) {
    open_caller_file(path, env::shard_status_file, "create shard status file",
                     [&] { platform::create_marker_file(path); });
}

} // namespace

std::unique_ptr<platform::ReplacingFile> open_log_file(const std::string& path) {
    // A refused log is named by its option, while the shard status and XML files are named by
    // their environment variables.
    return open_caller_file(path, "--logfile", "create log file",
                            [&] { return std::make_unique<platform::ReplacingFile>(path); });
}

void handle_event(RunEvent&& event, RunState& state, ReportFormatter& formatter) {
    struct Visitor {
        RunState& state;
        ReportFormatter& formatter;
        // Stored without a formatter call; a report finds the number in the state.
        void operator()(const event::TestsFilteredOut& e) { state.filtered_out = e.count; }
        void operator()(const event::RunPlanned& e) {
            state.total = e.count;
            formatter.on_run_start(e.count, e.shuffle_seed);
        }
        void operator()(const event::TestStarting& e) { formatter.on_test_start(e.descriptor); }
        void operator()(const event::TestTimedOut& e) { formatter.on_timeout(e.descriptor); }
        // Taken by non-const reference because count_outcome moves parts out of the outcome at the
        // end.
        void operator()(event::TestCompleted& e) {
            TestOutcome& outcome = e.outcome;
            if (const std::string& why = outcome.stdout_bytes.spill_error(); !why.empty()) {
                // Nothing was lost and the verdict stands, but memory was not bounded: the run
                // fails, and says why.
                platform::write_std(platform::StdStream::Err,
                                    "error: the captured output of test " +
                                        std::string(outcome.descriptor.name.text()) +
                                        " stays in memory: " + why + "\n");
                // The test keeps its own verdict; run_console turns this count into a failed run.
                ++state.spill_failures;
            }
            if (state.log_file) {
                std::string line = log_result_text(outcome.descriptor, outcome.result) + " " +
                                   std::string(outcome.descriptor.name.text());
                // The suffix is there for timed tests only: 51 ms gives "ok passes <0.051s>", no
                // time gives "failed fails".
                if (outcome.exec_time)
                    line += time_suffix_text(*outcome.exec_time);
                write_log(state.log_file, line + "\n");
            }
            // The report must come before the count. Counting moves the descriptor and output
            // away, and the formatter expects `state` as it was before this result, so finished()
            // is 0 for the first test.
            formatter.on_result(outcome.descriptor, outcome.result, outcome.exec_time,
                                outcome.stdout_bytes, state);
            count_outcome(std::move(outcome), state);
        }
    };
    // The named parameter is an lvalue here, so the visitor gets the event itself and can move
    // from it.
    std::visit(Visitor{state, formatter}, event);
}

RunEnd run_console(const RunOptions& options, std::span<const TestEntry* const> entries,
                   const ExecContext& context) {
    // Measured over the whole table, before selection, so a benchmark that is filtered out can
    // still widen the column.
    const std::size_t width = name_width(entries);
    const bool multithreaded = thread_count(options) > 1;
    SpillPolicy::of_process(); // a limit that is not a number aborts before any report line
    std::unique_ptr<ReportFormatter> formatter = run_formatter(options, width, multithreaded);
    // The JUnit report for the build or test system, whole whatever the tests print.
    FileSink* xml_file = nullptr;
    // These two plain pointers do not own anything. The tee formatter owns the report, which owns
    // the sink, so they are valid as long as `formatter` lives.
    ReportFormatter* xml_report = nullptr;
    if (options.xml_output_file) {
        auto sink = open_caller_file(*options.xml_output_file, env::xml_output_file,
                                     "write XML output file", [&] {
                                         return std::make_unique<FileSink>(*options.xml_output_file,
                                                                           "write XML output file");
                                     });
        // The address is taken before the move below, which leaves `sink` empty.
        xml_file = sink.get();
        std::unique_ptr<ReportFormatter> junit = make_junit_format(std::move(sink));
        xml_report = junit.get();
        formatter = make_tee_format(std::move(formatter), std::move(junit));
    }

    RunState state;
    state.show_output = options.show_output;
    state.failure_aborts_process = options.failure_aborts_process;
    if (options.logfile)
        state.log_file = open_log_file(*options.logfile);
    if (options.shard_status_file)
        touch_shard_status_file(*options.shard_status_file);
    // The clock starts before the worker is described and the list is made, so the reported time
    // includes both.
    const auto start = Clock::now();
    // Captures the state and the formatter by reference, so it must not be called once run_console
    // has returned.
    const auto on_event = [&](RunEvent&& event) {
        handle_event(std::move(event), state, *formatter);
    };

    // Tests that run in this process's threads run in a worker copy of the program, which this
    // process supervises: a test that ends its process fails alone. The worker builds the same
    // list from the program's table; this is its digest.
    const bool supervised = run_strategy(options) == RunStrategy::InProcess;
    std::optional<supervise::WorkerProgram> worker;
    if (supervised)
        worker = supervise::this_program(entries);
    RunList list = make_run_list(options, entries);
    std::vector<NumberedTest>& tests = list.tests;
    std::vector<NumberedTest>& benchmarks = list.benchmarks;
    // Most tests pass; one allocation up front spares the copies of a growing list.
    if (state.show_output)
        state.successes.reserve(tests.size());
    std::vector<std::string> late_failures;
    bool success = false;
    try {
        // Counts what the filters and the shard left out: 10 entries with 6 tests and 1 benchmark
        // to run give 3. The sizes are read here because run_tests later takes the vectors.
        on_event(event::TestsFilteredOut{entries.size() - tests.size() - benchmarks.size()});
        // The seed is chosen before the plan is announced so that the report can name it; the
        // shuffle follows, and benchmarks keep their order.
        const std::optional<std::uint64_t> seed = choose_shuffle_seed(options);
        on_event(event::RunPlanned{tests.size() + benchmarks.size(), seed});
        const std::size_t concurrency = thread_count(options);
        if (seed)
            shuffle_tests(*seed, tests);
        if (supervised) {
            // Ctrl-C or a termination ends the worker; the run then says what it can.
            platform::InterruptGuard interrupts;
            late_failures = supervise::supervise_tests(options, list, tests, concurrency, on_event,
                                                       *worker, &interrupts);
            // Read while the guard is still in scope, after the worker is done.
            state.interrupted = interrupts.caught();
        } else {
            run_tests(options, std::move(tests), std::move(benchmarks), concurrency, on_event,
                      context);
        }
        // Set before on_run_finish, which gets the state to write its summary.
        state.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
        success = formatter->on_run_finish(state);
    } catch (...) {
        // The run stops (the console cannot be written, say): the files for the caller still take
        // their place whole, with what ran; the first error is the one the run ends with.
        state.exec_time = std::chrono::duration_cast<Duration>(Clock::now() - start);
        try {
            if (xml_file) {
                // Called on the XML report directly and not through the tee, because the console
                // side may be what failed.
                xml_report->on_run_stopped(state);
                xml_file->commit();
            }
            if (state.log_file)
                commit_log(*state.log_file);
        } catch (const std::system_error&) {
        }
        // With the inner handler left, the exception in hand is the outer one again, so this
        // rethrows the first error.
        throw;
    }
    // on_run_finish has to come first, since the commit puts the file in place as it then stands.
    if (xml_file)
        xml_file->commit();
    if (state.log_file)
        commit_log(*state.log_file);
    // Neither condition is part of the formatter's verdict, so a report without failed tests can
    // still end in a failed run.
    if (!late_failures.empty() || state.spill_failures != 0)
        success = false;
    // A test without an outcome never passes: only fail-fast leaves tests unrun.
    if (supervised && !options.fail_fast && state.finished() < state.total)
        success = false;
    // Unfinished tests matter to the caller when they ran in this process: 7 of 10 finished gives
    // true unsupervised, but false with a worker.
    return {success, !supervised && state.finished() < state.total, std::move(late_failures),
            state.interrupted};
}

void list_console(const RunOptions& options, std::span<const TestEntry* const> entries) {
    std::unique_ptr<ReportFormatter> formatter = list_formatter(options);
    DiscoveryState state;
    if (options.logfile)
        state.log_file = open_log_file(*options.logfile);

    formatter->on_discovery_start();
    for (const SelectedTest& test : select_tests(options, entries)) {
        const bool benchmark = is_benchmark_kind(test.entry->fn);
        const std::string_view kind = benchmark ? "benchmark" : "test";
        // The conditional yields the counter itself, so exactly one of the two goes up.
        ++(benchmark ? state.benchmarks : state.tests);
        TestDescriptor desc = test.entry->desc;
        // The selection may decide differently from the table whether a test is ignored. The
        // change goes into a copy, since the table's entries are const. An ignored test counts
        // both here and under its kind.
        desc.ignore = test.ignore;
        if (desc.ignore)
            ++state.ignored;
        formatter->on_test_discovered(desc, kind);
        write_log(state.log_file, std::string(kind) + " " + std::string(desc.name.text()) + "\n");
    }
    formatter->on_discovery_finish(state);
    if (state.log_file)
        commit_log(*state.log_file);
}

} // namespace runner
