#include "runner/core/panic.h"

#include "platform/backtrace.h"
#include "platform/stdio.h"
#include "platform/symbolize.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "platform/utf8.h"
#include "runner/core/backtrace_text.h"
#include "runner/core/capture.h"
#include "runner/core/env_names.h"
#include "runner/core/hook_slot.h"
#include "runner/core/spawn.h"
#include "runner/core/type_name.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <memory>
#include <utility>

namespace runner {

namespace {

constexpr std::string_view non_text_placeholder = "non-text failure payload";

// The installed hook. Never destroyed: test threads left running by fail-fast may still report
// while the process exits.
HookSlot<ReportHook>& report_hook_slot() {
    static auto* slot = new HookSlot<ReportHook>;
    return *slot;
}

// Failure reports in progress on this thread; a failure inside one cannot be reported again.
thread_local int t_reports_in_progress = 0;

std::atomic<bool> g_backtrace_note_written{false};

bool backtrace_enabled() {
    static const bool enabled = [] {
        const auto value = platform::get_env(env::backtrace);
        return value && *value != "0";
    }();
    return enabled;
}

std::string location_text(const SourceLocation& loc) {
    return loc.file + ":" + std::to_string(loc.line) + ":" + std::to_string(loc.column);
}

// The report's text for a payload: the text itself, else the placeholder naming the type.
std::string payload_text(const PanicPayload& payload) {
    if (const std::string* text = payload.text())
        return *text;
    return std::string(non_text_placeholder) + " of type `" +
           std::get<NonTextPayload>(payload.value).type_name + "`";
}

// A failure report cannot fail in turn: when standard error is gone there is nowhere to say so.
void write_stderr(std::string_view bytes) {
    try {
        platform::write_std(platform::StdStream::Err, bytes);
    } catch (const std::system_error&) {
    }
}

// Where the report of the calling thread goes: its capture buffer, else standard error.
class ReportTarget {
public:
    ReportTarget() : m_sink(current_capture_sink()) {}
    void write(std::string_view bytes) {
        if (m_sink)
            m_sink->append(bytes);
        else
            write_stderr(bytes);
    }

private:
    CaptureRef m_sink;
};

// A fixed buffer so that the report reaches its target in one write.
class ReportBuffer {
public:
    void add(std::string_view text) {
        if (text.size() > sizeof m_bytes - m_size) {
            m_overflow = true;
            return;
        }
        text.copy(m_bytes + m_size, text.size());
        m_size += text.size();
    }
    bool fits() const { return !m_overflow; }
    std::string_view text() const { return {m_bytes, m_size}; }

private:
    char m_bytes[512];
    std::size_t m_size = 0;
    bool m_overflow = false;
};

[[noreturn]] void abort_in_report(const PanicInfo& info) {
    write_stderr("panicked at " + location_text(info.location) + ":\n" +
                 payload_text(info.payload) +
                 "\nthread panicked while processing panic. aborting.\n");
    platform::fail_fast_abort();
}

// Runs the installed hook for a failure of the calling thread.
void report(const PanicInfo& info) {
    if (t_reports_in_progress > 0)
        abort_in_report(info);
    struct InProgress {
        InProgress() { ++t_reports_in_progress; }
        ~InProgress() { --t_reports_in_progress; }
    } in_progress;
    current_report_hook()(info);
}

// What a foreign exception carries. Thrown texts and std::exception's what() count as text
// payloads, as a failure text does.
PanicPayload payload_of(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Panic& panic) {
        return panic.payload();
    } catch (const std::string& text) {
        return {text};
    } catch (const char* text) {
        return {std::string(text != nullptr ? text : "")};
    } catch (const std::exception& e) {
        const char* what = e.what();
        return {std::string(what != nullptr ? what : "")};
    } catch (...) {
        return {NonTextPayload{current_exception_type_name()}};
    }
}

// The type of a thrown std::exception, as the report shows it; empty for any other value (a thrown
// text is its own message, and a value of another type is named by its payload already).
std::string exception_type_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Panic&) {
        return {};
    } catch (const std::exception& e) {
        return type_name_of(typeid(e));
    } catch (...) {
        return {};
    }
}

// The check function that the exception in flight on this thread escaped from. Made on first use
// and released when the thread ends through the platform, not as a thread_local object (see
// platform::at_thread_exit).
struct CheckSite {
    std::exception_ptr error;
    SourceLocation where;
};
thread_local CheckSite* t_check_site = nullptr;

CheckSite& check_site() {
    if (t_check_site == nullptr) {
        t_check_site = new CheckSite;
        platform::at_thread_exit([] { delete std::exchange(t_check_site, nullptr); });
    }
    return *t_check_site;
}

// Where failures of this thread without a location of their own are reported; see BoundaryScope.
thread_local const BoundaryScope* t_boundary = nullptr;

std::atomic<void (*)()> g_previous_terminate{nullptr};
std::atomic<StrayTerminateObserver> g_stray_terminate_observer{nullptr};

// A failure that cannot unwind: nothing else reaches the standard streams from here on, the report
// is written (the capture hook first hands over the captured output), then the abort line.
[[noreturn]] void abort_nounwind(const PanicPayload& payload, const SourceLocation& where) {
    lock_std_streams_for_good();
    report(PanicInfo{payload, where, false});
    write_stderr("thread caused non-unwinding panic. aborting.\n");
    platform::fail_fast_abort();
}

std::string terminate_message() {
    const std::exception_ptr active = std::current_exception();
    if (!active)
        return "std::terminate called without an active exception";
    const PanicPayload payload = payload_of(active);
    if (const std::string* text = payload.text())
        return "std::terminate called with an active exception: " + *text;
    return "std::terminate called with an active exception of type `" +
           std::get<NonTextPayload>(payload.value).type_name + "`";
}

[[noreturn]] void on_terminate() {
    if (const BoundaryScope* boundary = t_boundary) {
        PanicPayload payload;
        try {
            payload = PanicPayload{terminate_message()};
        } catch (...) {
            payload = PanicPayload{std::string("std::terminate called")};
        }
        abort_nounwind(payload, boundary->location());
    }
    if (const StrayTerminateObserver observer = g_stray_terminate_observer.load()) {
        try {
            observer(terminate_message());
        } catch (...) {
            observer("std::terminate called");
        }
    }
    void (*previous)() = g_previous_terminate.load();
    if (previous != nullptr && previous != on_terminate)
        previous();
    std::abort();
}

} // namespace

std::string native_source_path(std::string_view compiler_path) {
    std::string path(compiler_path);
#ifdef _WIN32
    // The build records paths with forward slashes; Windows users read them with backslashes.
    for (char& c : path) {
        if (c == '/')
            c = '\\';
    }
#endif
    return path;
}

SourceLocation SourceLocation::from(const SourcePlace& loc) {
    return at(loc.file_name(), loc.line(), loc.column());
}

SourceLocation SourceLocation::at(std::string_view file, std::uint32_t line, std::uint32_t column) {
    return {native_source_path(file), line, column};
}

void default_report_hook(const PanicInfo& info) {
    ReportTarget target;
    const std::string name = current_thread_display_name();
    const std::string id = std::to_string(platform::current_thread_id());
    const std::string where = location_text(info.location);
    const std::string message = payload_text(info.payload);

    const std::string_view pieces[] = {"\nthread '", name,  "' (",   id,  ") panicked at ",
                                       where,        ":\n", message, "\n"};
    ReportBuffer buffer;
    for (std::string_view piece : pieces)
        buffer.add(piece);
    if (buffer.fits()) {
        target.write(buffer.text());
    } else {
        for (std::string_view piece : pieces)
            target.write(piece);
    }

    if (backtrace_enabled()) {
        const bool reads = platform::reads_debug_information();
        target.write(backtrace_text(platform::stack_frames(0),
                                    {reads, reads && platform::program_has_debug_information()}));
    } else if (!g_backtrace_note_written.exchange(true)) {
        target.write(std::string("note: run with `") + env::backtrace +
                     "=1` environment variable to display a backtrace\n");
    }
}

bool backtrace_note_written() {
    return g_backtrace_note_written.load();
}

void mark_backtrace_note_written() {
    g_backtrace_note_written.store(true);
}

void set_report_hook(ReportHook hook) {
    report_hook_slot().set(std::move(hook));
}

ReportHook current_report_hook() {
    std::shared_ptr<const ReportHook> hook = report_hook_slot().get();
    if (!hook)
        return default_report_hook;
    return [hook](const PanicInfo& info) { (*hook)(info); };
}

void panic(std::string message, SourcePlace loc) {
    PanicPayload payload{std::move(message)};
    const SourceLocation where = SourceLocation::from(loc);
    report(PanicInfo{payload, where, true});
    throw Panic(std::move(payload));
}

PanicPayload report_failure(std::string message, SourcePlace loc) {
    PanicPayload payload{std::move(message)};
    report(PanicInfo{payload, SourceLocation::from(loc), true});
    return payload;
}

void panic_nounwind(std::string message, SourcePlace loc) {
    abort_nounwind(PanicPayload{std::move(message)}, SourceLocation::from(loc));
}

PanicPayload report_foreign_exception(std::exception_ptr error, const SourceLocation& where) {
    PanicPayload payload = payload_of(error);
    CheckSite site;
    if (t_check_site != nullptr)
        site = std::exchange(*t_check_site, CheckSite{});
    const SourceLocation& at = site.error && site.error == error ? site.where : where;
    // The report names the exception's type; the payload stays its text, which should_panic reads.
    const std::string type = exception_type_text(error);
    if (type.empty() || payload.text() == nullptr) {
        report(PanicInfo{payload, at, true});
    } else {
        const PanicPayload shown{"uncaught exception of type `" + type + "`: " + *payload.text()};
        report(PanicInfo{shown, at, true});
    }
    return payload;
}

void report_returned_failure(std::string_view text) {
    std::string line(text);
    line += '\n';
    ReportTarget().write(line);
}

BoundaryScope::BoundaryScope(std::string_view file, std::uint32_t line, std::uint32_t column)
    : m_previous(t_boundary), m_file(file), m_line(line), m_column(column) {
    t_boundary = this;
}

BoundaryScope::~BoundaryScope() {
    t_boundary = m_previous;
}

bool handling_thread_exit() noexcept {
    return !std::current_exception();
}

std::string thread_exit_text() {
    return "thread '" + std::string(current_thread_display_name_view()) + "' (" +
           std::to_string(platform::current_thread_id()) +
           ") ended by pthread_exit or a cancellation inside the test";
}

void observe_stray_terminate(StrayTerminateObserver observer) {
    g_stray_terminate_observer.store(observer);
}

TerminateHook::TerminateHook() : m_previous(std::set_terminate(on_terminate)) {
    g_previous_terminate = m_previous;
}

TerminateHook::~TerminateHook() {
    std::set_terminate(m_previous);
    g_previous_terminate = nullptr;
}

namespace detail {

void note_check_site(const SourcePlace& loc) noexcept {
    try {
        const std::exception_ptr error = std::current_exception();
        CheckSite& site = check_site();
        if (site.error == error)
            return; // an inner check has it
        site = CheckSite{error, SourceLocation::from(loc)};
    } catch (...) {
        // Out of memory: the failure is reported at the test instead.
    }
}

} // namespace detail

} // namespace runner
