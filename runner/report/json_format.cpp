/*
 * Turns the runner's report events into a stream of JSON lines. A callback builds one JsonLine by
 * chained calls and passes it to write, which sends it to the sink that the format owns. Members
 * stand on the line in the order of the calls, so moving a call changes the output. The callbacks
 * do not depend on one another: the counts and flags they need come in with the descriptor, result
 * or state.
 */
#include "runner/core/panic.h"
#include "runner/report/formats.h"
#include "runner/report/formatter.h"
#include "runner/report/json_writer.h"
#include "runner/report/number_text.h"

#include <utility>

namespace runner {

namespace {

// One JSON object per line, each handed to the sink whole. Keeps no state besides the sink.
class JsonFormat final : public ReportFormatter {
public:
    explicit JsonFormat(std::unique_ptr<OutputSink> out) : m_out(std::move(out)) {}

    void on_discovery_start() override {
        write(JsonLine().word("type", "suite").word("event", "discovery"));
    }

    // kind goes in through word, which does not escape, so it must be a plain word such as test or
    // benchmark. The ignore_message member is present even without a message, as an empty string.
    void on_test_discovered(const TestDescriptor& desc, std::string_view kind) override {
        write(JsonLine()
                  .word("type", kind)
                  .word("event", "discovered")
                  .text("name", desc.name.text())
                  .flag("ignore", desc.ignore)
                  .text("ignore_message", desc.ignore_message.value_or(""))
                  .text("source_path", native_source_path(desc.source_path))
                  .count("start_line", desc.start_line)
                  .count("start_col", desc.start_col)
                  .count("end_line", desc.end_line)
                  .count("end_col", desc.end_col));
    }

    void on_discovery_finish(const DiscoveryState& state) override {
        write(JsonLine()
                  .word("type", "suite")
                  .word("event", "completed")
                  .count("tests", state.tests)
                  .count("benchmarks", state.benchmarks)
                  .count("total", state.tests + state.benchmarks)
                  .count("ignored", state.ignored));
    }

    void on_run_start(std::size_t count, std::optional<std::uint64_t> seed) override {
        JsonLine line;
        line.word("type", "suite").word("event", "started").count("test_count", count);
        // Without a seed the member is left out; a seed of 0 is still written, since the test is
        // on the optional and not on its value.
        if (seed)
            line.count("shuffle_seed", *seed);
        write(line);
    }

    void on_test_start(const TestDescriptor& desc) override {
        write(JsonLine()
                  .word("type", "test")
                  .word("event", "started")
                  .text("name", desc.name.text()));
    }

    void on_timeout(const TestDescriptor& desc) override {
        write(JsonLine()
                  .word("type", "test")
                  .word("event", "timeout")
                  .text("name", desc.name.text()));
    }

    // A benchmark takes the early return with a line of its own shape; the other outcomes share
    // the second half. The output is taken out of stdout_bytes before the two part, so the caller
    // gets it back empty, printed or not.
    void on_result(const TestDescriptor& desc, const TestResult& result,
                   std::optional<Duration> exec_time, CapturedOutput& stdout_bytes,
                   const RunState& state) override {
        // Written with the event or never: nothing is kept.
        const CapturedOutput output = std::exchange(stdout_bytes, CapturedOutput());
        if (const auto* bench = std::get_if<result::Bench>(&result)) {
            const Summary& summary = bench->samples.summary;
            JsonLine line;
            line.word("type", "bench")
                .text("name", desc.name.text())
                .number("median", summary.median)
                .number("deviation", summary.max - summary.min);
            if (bench->samples.mb_s != 0)
                line.count("mib_per_second", bench->samples.mb_s);
            write(line);
            return;
        }

        const bool ok = std::holds_alternative<result::Ok>(result);
        JsonLine line;
        line.word("type", "test").text("name", desc.name.text());
        // The last branch covers plain failures, failures with a message and exceeded time limits
        // alike; a result type added later would also be reported as failed here.
        if (ok)
            line.word("event", "ok");
        else if (std::holds_alternative<result::Ignored>(result))
            line.word("event", "ignored");
        else
            line.word("event", "failed");
        if (exec_time)
            line.number("exec_time", duration_seconds(*exec_time));
        // Anything but a pass shows its output, a pass does so on request, and empty output adds
        // no member.
        if (!output.empty() && (!ok || state.show_output))
            line.output("stdout", output);
        if (const auto* failed = std::get_if<result::FailedWithMessage>(&result))
            line.text("message", failed->message);
        else if (std::holds_alternative<result::Ignored>(result) && desc.ignore_message)
            line.text("message", *desc.ignore_message);
        if (std::holds_alternative<result::TimeLimitExceeded>(result))
            line.word("reason", "time limit exceeded");
        // The local output is still in scope here, which the line needs: for spilled output it
        // holds a pointer and reads the text during this write.
        write(line);
    }

    // The event word and the returned flag rest on the same failed count. A run that stops early
    // gets no such closing line, as on_run_stopped keeps its empty default.
    bool on_run_finish(RunState& state) override {
        JsonLine line;
        line.word("type", "suite")
            .word("event", state.failed == 0 ? "ok" : "failed")
            .count("passed", state.passed)
            .count("failed", state.failed)
            .count("ignored", state.ignored)
            .count("measured", state.measured)
            .count("filtered_out", state.filtered_out);
        if (state.exec_time)
            line.number("exec_time", duration_seconds(*state.exec_time));
        write(line);
        return state.failed == 0;
    }

private:
    void write(const JsonLine& line) { line.write_to(*m_out); }

    std::unique_ptr<OutputSink> m_out;
};

} // namespace

std::unique_ptr<ReportFormatter> make_json_format(std::unique_ptr<OutputSink> out) {
    return std::make_unique<JsonFormat>(std::move(out));
}

} // namespace runner
