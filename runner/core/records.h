#pragma once

#include "platform/report_file.h"
#include "runner/core/bench_summary.h"
#include "runner/core/captured_output.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The records that the parts of the runner share: what describes a test, what a finished test
// yields, the events of a run and the state kept while running or listing.
namespace runner {

class Bencher;

using Duration = std::chrono::nanoseconds;

enum class NamePadding : std::uint8_t { None, PadOnRight };

// The records that describe a test hold only views of text that lives for the whole run (the
// literals of a static table, or the buffer of the table that owns them) and plain function
// pointers, so that a table of literal entries is made by the compiler, with no code run at
// start-up (constinit, or constexpr), and the runner reads it in place: copying a descriptor
// copies no characters.

// Text that a test's records keep for the whole run, as a view: a string literal or character
// array (up to its first NUL), or text in a buffer that the caller keeps unchanged for the run (a
// string, a string view). A temporary string, gone before the run, is refused when the program is
// built, in a record's field as in an argument.
class KeptText {
public:
    constexpr KeptText() = default;
    template <std::size_t N> constexpr KeptText(const char (&text)[N]) {
        std::size_t length = 0;
        while (length < N && text[length] != '\0')
            ++length;
        m_text = std::string_view(text, length);
    }
    constexpr KeptText(std::string_view text) : m_text(text) {}
    KeptText(const std::string& text) : m_text(text) {}
    KeptText(std::string&&) = delete;

    constexpr std::string_view view() const { return m_text; }
    constexpr operator std::string_view() const { return m_text; }
    constexpr bool empty() const { return m_text.empty(); }
    friend constexpr bool operator==(const KeptText& a, const KeptText& b) {
        return a.m_text == b.m_text;
    }
    // Any text: a literal, a string, a view.
    template <class Text>
    requires(!std::is_same_v<Text, KeptText> &&
             std::is_convertible_v<const Text&, std::string_view>) friend constexpr bool
    operator==(const KeptText& a, const Text& b) {
        return a.m_text == std::string_view(b);
    }

private:
    std::string_view m_text;
};

// A test's name. Reading the text gives the same characters for all three forms.
class TestName {
public:
    enum class Form : std::uint8_t { Fixed, Owned, Aligned };

    constexpr TestName() = default;
    // Text that lives for the whole process: a string literal, or a character array (up to its
    // first NUL). Other texts go through borrowed(), when their buffer outlives the run.
    template <std::size_t N> static constexpr TestName fixed(const char (&text)[N]) {
        return borrowed(KeptText(text).view());
    }
    // The Fixed form for text in a buffer that the caller keeps alive, unchanged, for as long as
    // any descriptor holding the name (the whole run, at least).
    static constexpr TestName borrowed(std::string_view text) {
        return TestName(Form::Fixed, text);
    }
    // The Owned form: text that the table holding the descriptor owns and keeps for the run (the
    // joined names of runner::cases).
    static constexpr TestName owned_by_table(std::string_view text) {
        return TestName(Form::Owned, text);
    }
    // The same text with a padding mode.
    constexpr TestName aligned(NamePadding padding) const {
        TestName name = *this;
        name.m_form = Form::Aligned;
        name.m_padding = padding;
        return name;
    }

    constexpr std::string_view text() const { return m_text; }
    constexpr Form form() const { return m_form; }
    // None for the Fixed and Owned forms.
    constexpr NamePadding padding() const { return m_padding; }

private:
    constexpr TestName(Form form, std::string_view text) : m_form(form), m_text(text) {}

    Form m_form = Form::Fixed;
    NamePadding m_padding = NamePadding::None;
    std::string_view m_text;
};

struct ShouldPanic {
    enum class Mode : std::uint8_t { No, Yes, YesWithMessage };
    Mode mode = Mode::No;
    KeptText expected; // the text the abort message must contain, for YesWithMessage

    static constexpr ShouldPanic no() { return {}; }
    static constexpr ShouldPanic yes() { return {Mode::Yes, {}}; }
    static constexpr ShouldPanic with_message(KeptText text) {
        return {Mode::YesWithMessage, text};
    }
    constexpr bool operator==(const ShouldPanic&) const = default;
};

// How a death test must end its process to pass: in any way, by a signal (POSIX; on Windows the
// exception codes of that kind: SIGSEGV an access violation, SIGABRT abort's status 3 or the
// fail-fast abort, SIGFPE a division's, SIGILL an illegal instruction's), with an exit status
// (on Windows an exception's code too, such as 0xC0000005), or with a text in what the test
// printed or in the cause of its end. No: the test is not a death test.
struct EndsProcess {
    enum class Mode : std::uint8_t { No, Any, Signal, Status, Message };
    Mode mode = Mode::No;
    std::uint32_t value = 0; // the signal or the status
    KeptText message{};

    static constexpr EndsProcess no() { return {}; }
    static constexpr EndsProcess any() { return {Mode::Any, 0, {}}; }
    static constexpr EndsProcess by_signal(int signal) {
        return {Mode::Signal, static_cast<std::uint32_t>(signal), {}};
    }
    // The status as the system reports it: 0 to 255 on POSIX, 32 bits on Windows.
    static constexpr EndsProcess with_status(std::uint32_t status) {
        return {Mode::Status, status, {}};
    }
    static constexpr EndsProcess with_message(KeptText text) { return {Mode::Message, 0, text}; }
    constexpr bool operator==(const EndsProcess&) const = default;
};

enum class TestCategory : std::uint8_t { Unit, Integration, Doc, Unknown };

// Describes one registered test; never holds its function. Copies share the texts, which live for
// the run. `source_path` is the file as the compiler recorded it, relative to the project root
// when the build maps the root away; native_source_path (panic.h) gives it with the platform's
// separators, as reports show it. Every member has an initializer, so that a descriptor written
// with its first members only compiles without -Wmissing-field-initializers.
struct TestDescriptor {
    TestName name = TestName::fixed("");
    bool ignore = false;
    std::optional<KeptText> ignore_message{};
    KeptText source_path{};
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ShouldPanic should_panic{};
    bool compile_fail = false;
    bool compile_only = false;
    TestCategory test_category = TestCategory::Unknown;
    EndsProcess ends_process{}; // last: descriptors written member by member stay as they were
};

// What a test function returns: nothing when it passed, a failure text when it failed.
using TestReturn = std::optional<std::string>;

using StaticTestFn = TestReturn (*)();
using StaticBenchFn = TestReturn (*)(Bencher&);
using DynamicTestFn = std::function<TestReturn()>;
using DynamicBenchFn = std::function<TestReturn(Bencher&)>;

// The six function kinds, in their order; the variant index is the kind. A dynamic kind refers to
// a callable object that the table holding the entry owns and keeps for the run.
struct StaticTest {
    StaticTestFn fn;
};
struct StaticBench {
    StaticBenchFn fn;
};
struct StaticBenchAsTest {
    StaticBenchFn fn;
};
struct DynamicTest {
    const DynamicTestFn* fn;
};
struct DynamicBench {
    const DynamicBenchFn* fn;
};
struct DynamicBenchAsTest {
    const DynamicBenchFn* fn;
};
using TestFn = std::variant<StaticTest, StaticBench, StaticBenchAsTest, DynamicTest, DynamicBench,
                            DynamicBenchAsTest>;

// Kinds that run as benchmarks rather than as tests.
constexpr bool is_benchmark_kind(const TestFn& fn) {
    return std::holds_alternative<StaticBench>(fn) || std::holds_alternative<DynamicBench>(fn);
}

// The kind of a benchmark that runs as a test, its body once (StaticBenchAsTest,
// DynamicBenchAsTest); other kinds as they are.
constexpr TestFn as_test_kind(const TestFn& fn) {
    if (const auto* bench = std::get_if<StaticBench>(&fn))
        return StaticBenchAsTest{bench->fn};
    if (const auto* bench = std::get_if<DynamicBench>(&fn))
        return DynamicBenchAsTest{bench->fn};
    return fn;
}

// How the run pads a name of this kind: benchmarks on the right, to the name width.
constexpr NamePadding padding_of(const TestFn& fn) {
    return is_benchmark_kind(fn) ? NamePadding::PadOnRight : NamePadding::None;
}

struct TestEntry {
    TestDescriptor desc;
    TestFn fn;
};

// Static tables are made at compile time and read where they stand.
static_assert(std::is_trivially_copyable_v<TestEntry> &&
              std::is_trivially_destructible_v<TestEntry>);

// A test's position in the list left after selection, counted from 0 before any shuffling.
using TestId = std::size_t;

namespace result {
struct Ok {};
struct Failed {};
struct FailedWithMessage {
    std::string message;
};
struct Ignored {};
struct Bench {
    BenchSamples samples;
};
struct TimeLimitExceeded {};
} // namespace result

using TestResult = std::variant<result::Ok, result::Failed, result::FailedWithMessage,
                                result::Ignored, result::Bench, result::TimeLimitExceeded>;

inline bool is_failure(const TestResult& r) {
    return std::holds_alternative<result::Failed>(r) ||
           std::holds_alternative<result::FailedWithMessage>(r) ||
           std::holds_alternative<result::TimeLimitExceeded>(r);
}

// What a finished test yields; moved, never copied, since its captured output may be large.
// (`stdout` cannot name a member: the C library defines it as a macro.)
struct TestOutcome {
    TestId test_id = 0;
    TestDescriptor descriptor;
    TestResult result;
    std::optional<Duration> exec_time; // present only when times are reported
    CapturedOutput stdout_bytes;       // captured standard output and error; empty without capture
};

// How long a test runs before the run reports it as running long.
inline constexpr std::chrono::seconds long_test_warning{60};

namespace event {
struct TestsFilteredOut {
    std::size_t count;
};
struct RunPlanned {
    std::size_t count;
    std::optional<std::uint64_t> shuffle_seed;
};
// The run loop keeps the descriptor of a starting or running test; the event refers to it for the
// length of the handler's call, so that reporting a start copies nothing.
struct TestStarting {
    const TestDescriptor& descriptor;
    TestId test_id = 0;
};
// A test still running long_test_warning after its start (the concurrent run loop only).
struct TestTimedOut {
    const TestDescriptor& descriptor;
    TestId test_id = 0;
};
struct TestCompleted {
    TestOutcome outcome;
};
} // namespace event

using RunEvent = std::variant<event::TestsFilteredOut, event::RunPlanned, event::TestStarting,
                              event::TestTimedOut, event::TestCompleted>;

// A test's descriptor with its captured output, as the run state's lists keep them.
using DescriptorOutput = std::pair<TestDescriptor, CapturedOutput>;

struct Metric {
    double value; // median nanoseconds per iteration
    double noise; // maximum minus minimum
};

// Kept by the main thread for one run and handed to the report formatter.
struct RunState {
    // The log of --logfile, renamed into place when the run ends.
    std::unique_ptr<platform::ReplacingFile> log_file;
    std::size_t total = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    std::size_t filtered_out = 0;
    std::size_t measured = 0;
    std::optional<Duration> exec_time;
    std::map<std::string, Metric> metrics;
    std::vector<DescriptorOutput> failures;
    std::vector<DescriptorOutput> successes; // kept only when show_output, its one reader, is set
    std::vector<DescriptorOutput> ignored_tests;
    std::vector<DescriptorOutput> time_failures;
    bool show_output = false;
    bool failure_aborts_process = false;
    // Tests whose captured output could not spill to a file; any of them fails the run.
    std::size_t spill_failures = 0;
    // The run was cut short by this interruption (a signal's number): the tests it was running and
    // those after have no outcome.
    std::optional<int> interrupted;

    std::size_t finished() const { return passed + failed + ignored + measured; }
};

// Kept while listing.
struct DiscoveryState {
    std::unique_ptr<platform::ReplacingFile> log_file;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

} // namespace runner
