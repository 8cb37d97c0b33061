#include "runner/entry.h"

#include "runner/registry.h"

#include "platform/file.h"
#include "platform/report_file.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "runner/cli/options.h"
#include "runner/core/capture.h"
#include "runner/core/env_names.h"
#include "runner/core/error_text.h"
#include "runner/core/panic.h"
#include "runner/core/quoted.h"
#include "runner/core/source_place.h"
#include "runner/core/spawn.h"
#include "runner/run_flow.h"
#include "runner/supervise/supervisor.h"
#include "runner/supervise/worker.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace runner {

namespace {

constexpr int success_status = 0;
constexpr int failure_status = 101;

// The runner's own error line. When standard error is gone there is nowhere left to say so.
int report_error(const std::string& message) {
    try {
        platform::write_std(platform::StdStream::Err, "error: " + message + "\n");
    } catch (const std::system_error&) {
    }
    return failure_status;
}

int report_io_error(const std::system_error& error) {
    return report_error("io error when listing tests: " + debug_rendering(error));
}

std::vector<std::string> collect_arguments(int argc, char** argv) {
    std::vector<std::string> args = platform::process_arguments(argc, argv);
    for (const std::string& arg : args) {
        if (!platform::utf8::is_valid(arg))
            panic("process argument is not valid Unicode: " + runner::quoted(arg));
    }
    return args;
}

// Only static kinds may stand in the table: a dynamic one refers to a callable that no table of
// the entry's owns.
void check_static_kinds(std::span<const TestEntry* const> table) {
    for (const TestEntry* entry : table) {
        if (!std::holds_alternative<StaticTest>(entry->fn) &&
            !std::holds_alternative<StaticBench>(entry->fn))
            panic("non-static tests passed to run_static_tests");
    }
}

std::vector<const TestEntry*> addresses_of(std::span<const TestEntry> entries) {
    std::vector<const TestEntry*> table;
    table.reserve(entries.size());
    for (const TestEntry& entry : entries)
        table.push_back(&entry);
    return table;
}

// While output is captured: a failure that will end the process first hands the failing thread's
// captured output to standard output, with the standard streams locked for good so that nothing
// else follows; and threads that a test starts capture into the test's buffer.
class CaptureHooks {
public:
    CaptureHooks() {
        ReportHook previous = current_report_hook();
        set_report_hook([previous](const PanicInfo& info) {
            if (!info.can_unwind) {
                lock_std_streams_for_good();
                if (const CaptureRef buffer = set_capture_sink(nullptr)) {
                    try {
                        buffer->take().for_each_piece([](std::string_view bytes) {
                            platform::write_std(platform::StdStream::Out, bytes);
                        });
                    } catch (const std::system_error&) {
                        // The process is about to end; the report still goes to standard error.
                    }
                }
            }
            previous(info);
        });
        set_thread_start_hook(capture_inheriting_start_hook());
    }
    ~CaptureHooks() { set_report_hook(nullptr); }
    CaptureHooks(const CaptureHooks&) = delete;
    CaptureHooks& operator=(const CaptureHooks&) = delete;
};

// The file that tells a caller that the run is under way: made as the run starts, removed as it
// ends, so that a run that died leaves it behind.
class PrematureExitFile {
public:
    PrematureExitFile() = default;
    // A run that stops before its end (the console cannot be written, the worker cannot start)
    // leaves it too: it did not run its tests.
    ~PrematureExitFile() = default;
    PrematureExitFile(const PrematureExitFile&) = delete;
    PrematureExitFile& operator=(const PrematureExitFile&) = delete;

    // Throws std::system_error when the file cannot be made.
    void create(const std::string& path) {
        platform::create_marker_file(path);
        m_path = path;
    }
    void remove() noexcept {
        if (!m_path.empty())
            platform::remove_path_quietly(m_path);
        m_path.clear();
    }

private:
    std::string m_path;
};

} // namespace

int run_static_tests(int argc, char** argv, std::span<const TestEntry* const> table,
                     const EntryConfig& config, SourcePlace at) {
    mark_main_thread();
    // Registered entries that share a name break the program, whichever table it runs.
    if (const std::string& error = registered_tests_error(); !error.empty())
        return report_error(error);
    try {
        platform::set_binary_stdio();
        install_stream_capture();
        if (config.failure_aborts_process) {
            // A child copy whose main forgot to answer would run the whole table again and start
            // children of its own, without end.
            if (const auto name = platform::get_env(env::invoke)) {
                return report_error(
                    std::string(env::invoke) + " is set (to " + runner::quoted(*name) +
                    "), so this process is a child started to run that one test, but it did not "
                    "answer: main must call runner::answer_child_invocation before "
                    "run_static_tests");
            }
        }
        std::vector<std::string> args = collect_arguments(argc, argv);
        check_static_kinds(table);
        return run_tests_main(args, table, config);
    } catch (const Panic&) {
        return failure_status; // its report is written
    } catch (...) {
        report_foreign_exception(std::current_exception(), SourceLocation::from(at));
        return failure_status;
    }
}

int run_static_tests(int argc, char** argv, std::span<const TestEntry> entries,
                     const EntryConfig& config, SourcePlace at) {
    return run_static_tests(argc, argv, addresses_of(entries), config, at);
}

int run_static_tests(int argc, char** argv, const EntryConfig& config, SourcePlace at) {
    return run_static_tests(argc, argv, registered_tests(), config, at);
}

int run_tests_main(const std::vector<std::string>& args, std::span<const TestEntry> entries,
                   const EntryConfig& config) {
    return run_tests_main(args, addresses_of(entries), config);
}

int run_tests_main(const std::vector<std::string>& args, std::span<const TestEntry* const> table,
                   const EntryConfig& config) {
    // A copy of the program that a supervising run started runs the run's plan instead.
    if (const auto channel = platform::get_env(env::worker))
        return supervise::run_worker(*channel, table);
    // The reports write every piece of every test line on its own: one SIGPIPE guard for the
    // whole run instead of one a write. The help text and the log file's warning are written
    // while parsing, so the guard is up before.
    const platform::BrokenPipeGuard pipe_guard;
    ParseOutcome parsed;
    try {
        parsed = parse_command_line(args);
    } catch (const std::system_error& error) {
        return report_io_error(error);
    }
    if (std::holds_alternative<HelpShown>(parsed))
        return success_status;
    if (const auto* error = std::get_if<ParseError>(&parsed))
        return report_error(error->message);
    RunOptions& options = std::get<RunOptions>(parsed);
    options.failure_aborts_process = config.failure_aborts_process;

    if (options.list) {
        try {
            list_console(options, table);
        } catch (const RefusedOutputFile& error) {
            return report_error(error.what());
        } catch (const std::system_error& error) {
            return report_io_error(error);
        }
        return success_status;
    }

    ExecContext context;
    if (!args.empty())
        context.program_path = args.front();
    PrematureExitFile premature_exit_file;
    try {
        if (options.premature_exit_file)
            premature_exit_file.create(*options.premature_exit_file);
    } catch (const std::system_error& error) {
        return report_error("cannot create " + std::string(env::premature_exit_file) + " " +
                            runner::quoted(*options.premature_exit_file) + ": " +
                            error.code().message());
    }
    std::optional<CaptureHooks> hooks;
    if (!options.no_capture)
        hooks.emplace();
    const TerminateHook terminate_hook;
    RunEnd end{};
    try {
        end = run_console(options, table, context);
    } catch (const RefusedOutputFile& error) {
        return report_error(error.what());
    } catch (const std::system_error& error) {
        return report_io_error(error);
    } catch (const supervise::SupervisorError& error) {
        return report_error(error.what());
    }
    for (const std::string& failure : end.late_failures)
        report_error(failure);
    if (end.interrupted) {
        // Cut short: the marker stays, and the status says why, as the shell's does.
        report_error("the run was interrupted (signal " + std::to_string(*end.interrupted) +
                     "): the tests it was running and those after have no verdict");
        return 128 + *end.interrupted;
    }
    premature_exit_file.remove();
    const int status = end.success ? success_status : failure_status;
    if (end.tests_left_running) {
        // Tests that a fail-fast stop left running may still use the program's static data: end
        // the process here, before static destructors run under them.
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

} // namespace runner
