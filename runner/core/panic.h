#pragma once

#include "runner/core/source_place.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

// How a test body fails: it aborts with a failure payload. The failure report is written at the
// point of abort, through a process-wide replaceable report hook, before the Panic exception
// unwinds to the test thread's boundary.
namespace runner {

struct SourceLocation {
    std::string file; // as recorded at build time, relative to the project root
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static SourceLocation from(const SourcePlace& loc);
    // A file as the compiler recorded it, at a line and column.
    static SourceLocation at(std::string_view file, std::uint32_t line, std::uint32_t column);
};

// A source file's path as the compiler recorded it, with the platform's separators: backslashes on
// Windows, where the build records forward slashes.
std::string native_source_path(std::string_view compiler_path);

// A payload that is not text: a thrown value that is neither a text nor a std::exception, named
// by its type ("unknown" when the type cannot be told).
struct NonTextPayload {
    std::string type_name;
};

struct PanicPayload {
    std::variant<std::string, NonTextPayload> value;

    const std::string* text() const { return std::get_if<std::string>(&value); }
};

// Thrown by panic() and the checks. Deliberately not derived from std::exception, so that a test's
// own `catch (const std::exception&)` cannot swallow a failed check.
class Panic {
public:
    explicit Panic(PanicPayload payload) : m_payload(std::move(payload)) {}
    const PanicPayload& payload() const { return m_payload; }

private:
    PanicPayload m_payload;
};

struct PanicInfo {
    const PanicPayload& payload;
    const SourceLocation& location;
    bool can_unwind;
};

using ReportHook = std::function<void(const PanicInfo&)>;

// Writes the failure report of the calling thread: into its capture buffer when its capture sink
// is set, else to standard error; then the once-per-process backtrace note, or a backtrace when
// TESTRUN_BACKTRACE is on.
void default_report_hook(const PanicInfo& info);
// Whether this process has written the backtrace note, which goes with its first failure report
// only. A copy of the process that carries on a run another copy began is told so by the run.
bool backtrace_note_written();
void mark_backtrace_note_written();
// Replaces the process-wide report hook (the default one when `hook` is empty).
void set_report_hook(ReportHook hook);
// The installed hook (the default one when none was set), for wrapping.
ReportHook current_report_hook();

// Writes the failure report and throws Panic with the text as payload.
[[noreturn]] void panic(std::string message, SourcePlace loc = SourcePlace::current());

// Writes the failure report as panic does, without the throw, and returns the payload: a failure
// after which the test goes on (an expect_ check, checks.h).
PanicPayload report_failure(std::string message, SourcePlace loc = SourcePlace::current());

// A failure that cannot unwind: writes the failure report, then
// "thread caused non-unwinding panic. aborting." to standard error, and ends the process with the
// platform's fail-fast abort.
[[noreturn]] void panic_nounwind(std::string message, SourcePlace loc = SourcePlace::current());

// Reports a foreign exception (no Panic) that reached a thread's boundary and returns its payload:
// a std::exception is a text payload with what(), a thrown std::string or C string is its text,
// anything else is non-text. The report of a std::exception names its type too: "uncaught
// exception of type `std::out_of_range`: " and what(). It is reported at the innermost check
// function it escaped from, else at `where` (the test's or the spawn_thread call's source
// location).
PanicPayload report_foreign_exception(std::exception_ptr error, const SourceLocation& where);

// Writes the failure text that a test function returned, as one line, where its failure report
// would go: the capture buffer when the thread's capture sink is set, else standard error.
void report_returned_failure(std::string_view text);

// The place that failures of the calling thread without a location of their own are reported at
// (a test's source location on its thread, the spawn_thread call on a thread started through it),
// for the scope's lifetime; the previous one is restored after. While one is set, std::terminate
// on this thread ends the process as a failure that cannot unwind (under TerminateHook).
// The file text is borrowed: it must outlive the scope (starting a test copies nothing).
class BoundaryScope {
public:
    BoundaryScope(std::string_view file, std::uint32_t line, std::uint32_t column);
    explicit BoundaryScope(const SourceLocation& where)
        : BoundaryScope(where.file, where.line, where.column) {}
    ~BoundaryScope();
    BoundaryScope(const BoundaryScope&) = delete;
    BoundaryScope& operator=(const BoundaryScope&) = delete;

    SourceLocation location() const { return SourceLocation::at(m_file, m_line, m_column); }

private:
    const BoundaryScope* m_previous;
    std::string_view m_file;
    std::uint32_t m_line;
    std::uint32_t m_column;
};

// Installs, for its lifetime, a std::terminate handler under which terminate on a thread with a
// boundary (a test thread, a thread started through spawn_thread, a benchmark) takes the path of
// a failure that cannot unwind: the failure report saying that terminate was called, with the
// active exception's text when there is one, at the boundary's location, the abort line and the
// fail-fast abort. Elsewhere the previous handler runs. The previous handler is restored after.
class TerminateHook {
public:
    TerminateHook();
    ~TerminateHook();
    TerminateHook(const TerminateHook&) = delete;
    TerminateHook& operator=(const TerminateHook&) = delete;

private:
    void (*m_previous)();
};

// Called under TerminateHook when std::terminate runs on a thread without a boundary (a plain
// std::thread a test started), with the text a boundary's report would give it, before the
// previous handler runs. One observer for the process; nullptr removes it.
using StrayTerminateObserver = void (*)(std::string_view message) noexcept;
void observe_stray_terminate(StrayTerminateObserver observer);

// Whether the exception being handled carries no C++ object: the unwinding with which pthread_exit
// and a thread's cancellation end a thread (glibc), which catch (...) catches too. A handler must
// throw it on to the thread's end. Call it in a catch block.
bool handling_thread_exit() noexcept;

// The cause line of a test whose thread ended that way.
std::string thread_exit_text();

namespace detail {
// Notes the check at `loc` as the place the exception in flight escaped from; called from a
// catch block. The innermost check keeps it (checks.h).
void note_check_site(const SourcePlace& loc) noexcept;
} // namespace detail

} // namespace runner
