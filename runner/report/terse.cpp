/*
 * Prints a compact progress display, where passed and ignored tests are single characters and
 * failures and benchmarks take more room. Two counters drive it: one for the progress notes and
 * one for the position in the current row, which decides when a row is closed. on_run_start must
 * come first, as it supplies the total that the notes show. Sections and summary follow at the end
 * from the run state.
 */
#include "runner/bench/format.h"
#include "runner/report/console_writer.h"
#include "runner/report/formats.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

// One character per test, rows of 87 closed by a progress note; failures on lines of their own.
namespace runner {

namespace {

constexpr std::size_t kRowLength = 87;

class TerseFormatter final : public ReportFormatter {
public:
    TerseFormatter(std::unique_ptr<OutputSink> out, bool use_color, std::size_t name_width,
                   bool multithreaded)
        : m_writer(std::move(out), use_color, name_width), m_multithreaded(multithreaded) {}

    void on_discovery_start() override {}

    void on_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        m_writer.write_discovered(desc, kind);
    }

    void on_discovery_finish(const DiscoveryState& /*state*/) override {}

    void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        m_total = count;
        m_writer.write_run_start(count, seed);
    }

    void on_test_start(const TestDescriptor& desc) override {
        // Passing tests show no name here, so only a name padded on the right, which expects a
        // result column after it, opens a line. With several threads the benchmark branch of
        // on_result writes the name instead.
        if (!m_multithreaded && desc.name.padding() == NamePadding::PadOnRight) {
            m_writer.write_test_name(desc);
        }
    }

    void on_timeout(const TestDescriptor& desc) override { m_writer.write_timeout(desc); }

    void on_result(const TestDescriptor& desc, const TestResult& result,
                   std::optional<Duration> /*exec_time*/, CapturedOutput& stdout_bytes,
                   const RunState& /*state*/) override {
        // Only the failures section and --show-output's successes show output here: not an
        // ignored test's, nor that of a test over its time limit.
        if (std::holds_alternative<result::Ignored>(result) ||
            std::holds_alternative<result::TimeLimitExceeded>(result))
            stdout_bytes = CapturedOutput();
        std::visit(
            [&](const auto& r) {
                using R = std::decay_t<decltype(r)>;
                if constexpr (std::is_same_v<R, result::Ok>) {
                    write_short_result(".", colour::green);
                } else if constexpr (std::is_same_v<R, result::Ignored>) {
                    write_short_result("i", colour::yellow);
                } else if constexpr (std::is_same_v<R, result::Bench>) {
                    if (m_multithreaded)
                        m_writer.write_test_name(desc);
                    m_writer.write_colored("bench", colour::cyan);
                    m_writer.write_plain(": " + format_summary(r.samples) + "\n");
                } else {
                    // Takes both kinds of failure and an exceeded time limit, which all read
                    // "FAILED" here.
                    write_failure(desc);
                }
            },
            result);
    }

    bool on_run_finish(RunState& state) override {
        if (state.show_output)
            m_writer.write_section("successes", state.successes);
        // Time-limit failures get no section of their own here; the title still shows.
        if (state.failed != 0)
            m_writer.write_section("failures", state.failures);
        const bool success = m_writer.write_test_result(state);
        // When the single test of the run was ignored, its reason is printed after the summary,
        // since the "i" in the row cannot carry it.
        if (m_total == 1 && state.ignored_tests.size() == 1) {
            const TestDescriptor& desc = state.ignored_tests.front().first;
            if (desc.ignore_message) {
                m_writer.write_plain("test: " + std::string(desc.name.text()) +
                                     ", ignore_message: " + std::string(*desc.ignore_message) +
                                     "\n\n");
            }
        }
        return success;
    }

private:
    // Counts the test before the row check, so that a note includes the character just written.
    void write_short_result(std::string_view character, std::uint32_t colour) {
        m_writer.write_colored(character, colour);
        ++m_reported;
        ++m_row_column;
        // The column restarts at 0 after each note, so this holds at the 87th character: with 200
        // tests the first full row ends in " 87/200".
        if (m_row_column % (kRowLength + 1) == kRowLength)
            write_progress_note();
    }

    void write_progress_note() {
        m_writer.write_plain(" " + std::to_string(m_reported) + "/" + std::to_string(m_total) +
                             "\n");
        m_row_column = 0;
    }

    // Closes a partly filled row first, so the name starts on a line of its own. After three dots
    // in a run of 10, " 3/10" ends the row and the failure then counts as the fourth.
    void write_failure(const TestDescriptor& desc) {
        // At column 0 the last row is already closed, and a note would repeat its count on a line
        // of its own.
        if (m_row_column != 0)
            write_progress_note();
        ++m_reported;
        m_writer.write_plain(std::string(desc.name.text()) + " --- ");
        m_writer.write_colored("FAILED", colour::red);
        m_writer.write_plain("\n");
    }

    ConsoleWriter m_writer;
    bool m_multithreaded;
    std::size_t m_reported = 0;
    // Characters in the open row; 0 means that no row is open.
    std::size_t m_row_column = 0;
    std::size_t m_total = 0;
};

} // namespace

std::unique_ptr<ReportFormatter> make_terse_format(std::unique_ptr<OutputSink> out, bool use_color,
                                                   std::size_t name_width, bool multithreaded) {
    return std::make_unique<TerseFormatter>(std::move(out), use_color, name_width, multithreaded);
}

} // namespace runner
