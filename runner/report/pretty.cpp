/*
 * Turns run events into a readable console report, all of it through one ConsoleWriter. Each
 * result becomes a line made of the name, a coloured result word, an optional time and a newline.
 * These pieces are written by separate calls, so their order is what forms the line. At the end
 * the run state supplies the output sections and then the summary, whose return value is the run's
 * success flag. The thread mode, fixed at construction, decides which event writes the name.
 */
#include "runner/bench/format.h"
#include "runner/report/console_writer.h"
#include "runner/report/formats.h"
#include "runner/report/time_text.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// The default report: one line per test, full sections at the end.
namespace runner {

namespace {

class PrettyFormatter final : public ReportFormatter {
public:
    PrettyFormatter(std::unique_ptr<OutputSink> out, bool use_color, std::size_t name_width,
                    bool multithreaded, std::optional<TimeOptions> time_options)
        : m_writer(std::move(out), use_color, name_width), m_multithreaded(multithreaded),
          m_time_options(std::move(time_options)) {}

    void on_discovery_start() override {}

    void on_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        m_writer.write_discovered(desc, kind);
    }

    void on_discovery_finish(const DiscoveryState& state) override {
        // The blank line parts the listed tests from the totals, so it is left out when nothing
        // was listed and the report is just "0 tests, 0 benchmarks".
        if (state.tests != 0 || state.benchmarks != 0)
            m_writer.write_plain("\n");
        m_writer.write_plain(counted(state.tests, "test") + ", " +
                             counted(state.benchmarks, "benchmark") + "\n");
    }

    void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        m_writer.write_run_start(count, seed);
    }

    void on_test_start(const TestDescriptor& desc) override {
        // With one thread the line stands open while the test runs; with more, results arrive in
        // completion order and each line is written whole at its result.
        if (!m_multithreaded)
            m_writer.write_test_name(desc);
    }

    void on_timeout(const TestDescriptor& desc) override { m_writer.write_timeout(desc); }

    void on_result(const TestDescriptor& desc, const TestResult& result,
                   std::optional<Duration> exec_time, CapturedOutput& stdout_bytes,
                   const RunState& /*state*/) override {
        // The sections show failures' output, and passing tests' with --show-output (the run
        // state keeps those only then); an ignored test's is never shown.
        if (std::holds_alternative<result::Ignored>(result))
            stdout_bytes = CapturedOutput();
        if (m_multithreaded)
            m_writer.write_test_name(desc);
        // The order matters: the word completes the open name, the time follows it, and the
        // newline below closes the line for the next test.
        write_result_word(desc, result);
        // Both are needed: the options say that times are wanted, and exec_time is empty when none
        // was measured. write_time relies on this check.
        if (m_time_options && exec_time)
            write_time(desc, *exec_time);
        m_writer.write_plain("\n");
    }

    bool on_run_finish(RunState& state) override {
        if (state.show_output)
            m_writer.write_section("successes", state.successes);
        // A run can fail through time limits alone, so each list is tested for itself and an empty
        // one gets no title.
        if (state.failed != 0) {
            if (!state.failures.empty())
                m_writer.write_section("failures", state.failures);
            if (!state.time_failures.empty()) {
                m_writer.write_section("failures (time limit exceeded)", state.time_failures);
            }
        }
        // Comes last, so that the summary stands below the sections.
        return m_writer.write_test_result(state);
    }

private:
    // Forms the plural by adding an "s", so the noun must be a regular one: 1 gives "1 test", 0
    // gives "0 tests".
    static std::string counted(std::size_t count, std::string_view noun) {
        std::string text = std::to_string(count) + " " + std::string(noun);
        if (count != 1)
            text += 's';
        return text;
    }

    // Chooses the word at compile time for each alternative of TestResult. It writes no newline,
    // because the time may still follow on the same line.
    void write_result_word(const TestDescriptor& desc, const TestResult& result) {
        std::visit(
            [&](const auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, result::Ok>) {
                    m_writer.write_colored("ok", colour::green);
                } else if constexpr (std::is_same_v<R, result::Failed> ||
                                     std::is_same_v<R, result::FailedWithMessage>) {
                    // The message reaches the failures section through the run state.
                    m_writer.write_colored("FAILED", colour::red);
                } else if constexpr (std::is_same_v<R, result::Ignored>) {
                    // The reason goes inside the coloured text, so a message "slow" gives
                    // "ignored, slow" in yellow as one piece.
                    if (desc.ignore_message) {
                        m_writer.write_colored("ignored, " + std::string(*desc.ignore_message),
                                               colour::yellow);
                    } else {
                        m_writer.write_colored("ignored", colour::yellow);
                    }
                } else if constexpr (std::is_same_v<R, result::Bench>) {
                    m_writer.write_colored("bench", colour::cyan);
                    m_writer.write_plain(": " + format_summary(r.samples));
                } else {
                    // Keeps the chain exhaustive: a new alternative in TestResult stops the build
                    // here instead of being reported as a time limit failure.
                    static_assert(std::is_same_v<R, result::TimeLimitExceeded>);
                    m_writer.write_colored("FAILED (time limit exceeded)", colour::red);
                }
            },
            result);
    }

    // Must only be called with m_time_options set, since the threshold lookup dereferences it.
    // Colour alone marks a slow test; the text is the same in every case.
    void write_time(const TestDescriptor& desc, Duration time) {
        const std::string text = time_suffix_text(time);
        if (!m_writer.use_color()) {
            m_writer.write_plain(text);
            return;
        }
        const TimeThreshold threshold = m_time_options->threshold_for(desc.test_category);
        // Critical is asked before warn, so a time that meets both comes out red.
        if (threshold.is_critical(time)) {
            m_writer.write_colored(text, colour::red);
        } else if (threshold.is_warn(time)) {
            m_writer.write_colored(text, colour::yellow);
        } else {
            m_writer.write_plain(text);
        }
    }

    ConsoleWriter m_writer;
    // Selects between on_test_start and on_result as the writer of the name, so that each result
    // line gets it once.
    bool m_multithreaded;
    // Empty means that no times are printed, even when they were measured.
    std::optional<TimeOptions> m_time_options;
};

} // namespace

std::unique_ptr<ReportFormatter> make_pretty_format(std::unique_ptr<OutputSink> out, bool use_color,
                                                    std::size_t name_width, bool multithreaded,
                                                    std::optional<TimeOptions> time_options) {
    return std::make_unique<PrettyFormatter>(std::move(out), use_color, name_width, multithreaded,
                                             std::move(time_options));
}

} // namespace runner
