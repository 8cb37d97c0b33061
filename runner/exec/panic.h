#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

// How a test body fails: it aborts with a failure payload. The failure report is written at the
// point of abort, through a process-wide replaceable report hook, before the Panic exception
// unwinds to the test thread's boundary.
namespace runner {

struct SourceLocation {
    std::string file; // as recorded at build time, relative to the project root
    std::uint32_t line = 0;
    std::uint32_t column = 0;

    static SourceLocation from(const std::source_location& loc);
};

// A payload that is not text: what the runner knows of a foreign exception.
struct NonTextPayload {
    std::string type_name;
    std::string what; // std::exception::what() when the value was one, else empty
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
// Replaces the process-wide report hook (the default one when `hook` is empty).
void set_report_hook(ReportHook hook);
// The installed hook (the default one when none was set), for wrapping.
ReportHook current_report_hook();

// Writes the failure report and throws Panic with the text as payload.
[[noreturn]] void panic(std::string message,
                        std::source_location loc = std::source_location::current());

// A failure that cannot unwind: writes the failure report, then
// "thread caused non-unwinding panic. aborting." to standard error, and ends the process with the
// platform's fail-fast abort.
[[noreturn]] void panic_nounwind(std::string message,
                                 std::source_location loc = std::source_location::current());

// Reports a foreign exception that reached a thread's boundary (no Panic) as a non-text payload
// at `where`, and returns its payload.
PanicPayload report_foreign_exception(std::exception_ptr error, const SourceLocation& where);

// A text in double quotes with \", \\, \t, \r, \n, \0 escaped and other non-printable characters
// written as \u{hex}.
std::string quoted(std::string_view text);

// The debug rendering of a value in a failed check: integers in plain decimal, texts quoted, other
// values through operator<<.
template <class T> std::string debug_render(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return runner::quoted(std::string_view(value));
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

namespace detail {
[[noreturn]] void check_failed(std::string_view op, const std::string& left,
                               const std::string& right, std::string_view message,
                               std::source_location loc);
}

// Equality checks. On failure they abort with
// "assertion `left == right` failed[: {message}]\n  left: {}\n right: {}".
template <class L, class R>
void assert_eq(const L& left, const R& right,
               std::source_location loc = std::source_location::current()) {
    if (!(left == right))
        detail::check_failed("==", debug_render(left), debug_render(right), {}, loc);
}
template <class L, class R>
void assert_eq(const L& left, const R& right, std::string_view message,
               std::source_location loc = std::source_location::current()) {
    if (!(left == right))
        detail::check_failed("==", debug_render(left), debug_render(right), message, loc);
}
template <class L, class R>
void assert_ne(const L& left, const R& right,
               std::source_location loc = std::source_location::current()) {
    if (left == right)
        detail::check_failed("!=", debug_render(left), debug_render(right), {}, loc);
}
template <class L, class R>
void assert_ne(const L& left, const R& right, std::string_view message,
               std::source_location loc = std::source_location::current()) {
    if (left == right)
        detail::check_failed("!=", debug_render(left), debug_render(right), message, loc);
}

} // namespace runner
