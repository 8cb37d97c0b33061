#pragma once

#include "runner/core/bench_summary.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// The records that the parts of the runner share: what describes a test, what a finished test
// yields, the events of a run and the state kept while running or listing.
namespace runner {

class Bencher;

using Duration = std::chrono::nanoseconds;

enum class NamePadding { None, PadOnRight };

// Text that a record borrows when it lives for the whole process (the literals of a static test
// table), so that copying the record copies no characters, and owns otherwise. A source location's
// file name is owned on Windows, where the runner rewrites its separators.
class BorrowedOrOwnedText {
public:
    BorrowedOrOwnedText() = default;
    BorrowedOrOwnedText(std::string text) : m_text(std::move(text)) {}
    BorrowedOrOwnedText(const char* text) : m_text(std::string(text)) {}
    static BorrowedOrOwnedText borrowed(std::string_view text) {
        BorrowedOrOwnedText borrowed;
        borrowed.m_text = text;
        return borrowed;
    }

    std::string_view text() const {
        return std::visit([](const auto& t) -> std::string_view { return t; }, m_text);
    }
    bool empty() const { return text().empty(); }
    friend bool operator==(const BorrowedOrOwnedText& a, std::string_view b) {
        return a.text() == b;
    }

private:
    std::variant<std::string, std::string_view> m_text;
};

// A test's name. Reading the text gives the same characters for all three forms.
class TestName {
public:
    enum class Form { Fixed, Owned, Aligned };

    // Text that lives for the whole process: a string literal, or a character array (up to its
    // first NUL). Other texts go through owned(), or borrowed() when their buffer outlives the run.
    template <std::size_t N> static TestName fixed(const char (&text)[N]) {
        std::size_t length = 0;
        while (length < N && text[length] != '\0')
            ++length;
        return borrowed(std::string_view(text, length));
    }
    // The Fixed form for text in a buffer that the caller keeps alive, unchanged, for as long as
    // any descriptor holding the name (the whole run, at least).
    static TestName borrowed(std::string_view text) {
        return TestName(Form::Fixed, BorrowedOrOwnedText::borrowed(text));
    }
    static TestName owned(std::string text) { return TestName(Form::Owned, std::move(text)); }
    // The same text (still borrowed when it was) with a padding mode.
    TestName aligned(NamePadding padding) const {
        TestName name = *this;
        name.m_form = Form::Aligned;
        name.m_padding = padding;
        return name;
    }

    std::string_view text() const { return m_text.text(); }
    Form form() const { return m_form; }
    // None for the Fixed and Owned forms.
    NamePadding padding() const { return m_padding; }

private:
    TestName(Form form, BorrowedOrOwnedText text) : m_form(form), m_text(std::move(text)) {}

    // The two modes side by side keep the name, of which every descriptor has one, a word smaller.
    Form m_form;
    NamePadding m_padding = NamePadding::None;
    BorrowedOrOwnedText m_text;
};

struct ShouldPanic {
    enum class Mode { No, Yes, YesWithMessage };
    Mode mode = Mode::No;
    std::string expected; // the text the abort message must contain, for YesWithMessage

    static ShouldPanic no() { return {}; }
    static ShouldPanic yes() { return {Mode::Yes, {}}; }
    static ShouldPanic with_message(std::string text) {
        return {Mode::YesWithMessage, std::move(text)};
    }
    bool operator==(const ShouldPanic&) const = default;
};

enum class TestCategory { Unit, Integration, Doc, Unknown };

// Describes one registered test; never holds its function. Copies are deep.
struct TestDescriptor {
    TestName name = TestName::fixed("");
    bool ignore = false;
    std::optional<std::string> ignore_message;
    BorrowedOrOwnedText source_path;
    std::size_t start_line = 0;
    std::size_t start_col = 0;
    std::size_t end_line = 0;
    std::size_t end_col = 0;
    ShouldPanic should_panic;
    bool compile_fail = false;
    bool compile_only = false;
    TestCategory test_category = TestCategory::Unknown;
};

// What a test function returns: nothing when it passed, a failure text when it failed.
using TestReturn = std::optional<std::string>;

using StaticTestFn = TestReturn (*)();
using StaticBenchFn = TestReturn (*)(Bencher&);
using DynamicTestFn = std::function<TestReturn()>;
using DynamicBenchFn = std::function<TestReturn(Bencher&)>;

// The six function kinds, in their order; the variant index is the kind.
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
    DynamicTestFn fn;
};
struct DynamicBench {
    DynamicBenchFn fn;
};
struct DynamicBenchAsTest {
    DynamicBenchFn fn;
};
using TestFn = std::variant<StaticTest, StaticBench, StaticBenchAsTest, DynamicTest, DynamicBench,
                            DynamicBenchAsTest>;

// Kinds that run as benchmarks rather than as tests.
inline bool is_benchmark_kind(const TestFn& fn) {
    return std::holds_alternative<StaticBench>(fn) || std::holds_alternative<DynamicBench>(fn);
}

struct TestEntry {
    TestDescriptor desc;
    TestFn fn;
};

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

// What a finished test yields. (`stdout` cannot name a member: the C library defines it as a
// macro.)
struct TestOutcome {
    TestId test_id = 0;
    TestDescriptor descriptor;
    TestResult result;
    std::optional<Duration> exec_time; // present only when times are reported
    std::string stdout_bytes;          // captured standard output and error; empty without capture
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
};
// A test still running long_test_warning after its start (the concurrent run loop only).
struct TestTimedOut {
    const TestDescriptor& descriptor;
};
struct TestCompleted {
    TestOutcome outcome;
};
} // namespace event

using RunEvent = std::variant<event::TestsFilteredOut, event::RunPlanned, event::TestStarting,
                              event::TestTimedOut, event::TestCompleted>;

// A test's descriptor with its captured output, as the run state's lists keep them.
using DescriptorOutput = std::pair<TestDescriptor, std::string>;

struct Metric {
    double value; // median nanoseconds per iteration
    double noise; // maximum minus minimum
};

// Kept by the main thread for one run and handed to the report formatter.
struct RunState {
    std::optional<std::ofstream> log_file;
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

    std::size_t finished() const { return passed + failed + ignored + measured; }
};

// Kept while listing.
struct DiscoveryState {
    std::optional<std::ofstream> log_file;
    std::size_t tests = 0;
    std::size_t benchmarks = 0;
    std::size_t ignored = 0;
};

} // namespace runner
