#include "runner/report/captured_text.h"

#include "platform/temp_dir.h"
#include "platform/utf8.h"
#include "runner/report/console_test_support.h"
#include "runner/report/formats.h"
#include "runner/report/recording_terminal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace runner {
namespace {

using testing::Recording;
using testing::RecordingTerminal;
using testing::test_desc;

constexpr std::size_t piece = CapturedOutput::piece_size;

// Bytes whose pieces, as a spilled store reads them back, end inside everything that the reports
// treat specially: multi-byte characters, a sequence left unfinished, markup that CDATA splits,
// line breaks, control bytes and bytes that JSON escapes.
std::string bytes_cut_everywhere() {
    const std::string_view parts[] = {
        "\xE2\x82\xAC",     // a three-byte character
        "\xF0\x9F\x98\x80", // a four-byte one
        "\xE2\x82",         // a sequence that never finishes
        "]]>",
        "]]]>",
        "<?",
        "\r\n",
        "\x1B[0m",
        "\"\\",
        "\xEF\xBF\xBE",
        "\xFF",
    };
    std::string bytes;
    std::size_t boundary = piece;
    for (const std::string_view part : parts) {
        // Every place inside the part lands on a boundary once.
        for (std::size_t inside = 1; inside <= part.size(); ++inside) {
            const std::size_t start = boundary - inside;
            while (bytes.size() < start)
                bytes += static_cast<char>('a' + bytes.size() % 26);
            bytes += part;
            boundary += piece;
        }
    }
    bytes += "\nthe end";
    return bytes;
}

CapturedOutput held(const std::string& bytes, const SpillPolicy& policy) {
    CapturedOutput output(policy);
    for (std::size_t at = 0; at < bytes.size(); at += 1000)
        output.append(std::string_view(bytes).substr(at, 1000));
    return output;
}

using MakeFormat = std::function<std::unique_ptr<ReportFormatter>(std::unique_ptr<OutputSink>)>;

struct Format {
    const char* name;
    MakeFormat make;
};

const Format formats[] = {
    {"pretty", [](auto sink) { return make_pretty_format(std::move(sink), false, 0, false, {}); }},
    {"terse", [](auto sink) { return make_terse_format(std::move(sink), false, 0, false); }},
    {"json", [](auto sink) { return make_json_format(std::move(sink)); }},
    {"junit", [](auto sink) { return make_junit_format(std::move(sink)); }},
};

// A run of one failing and one passing test with --show-output, counted as the run flow counts it;
// returns everything the format wrote.
std::string report_run(const Format& format, CapturedOutput failing, CapturedOutput passing) {
    auto recording = std::make_shared<Recording>();
    const std::unique_ptr<ReportFormatter> report = format.make(
        std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
    RunState state;
    state.show_output = true;
    state.total = 2;
    report->on_run_start(2, std::nullopt);
    const TestDescriptor fails = test_desc("fails");
    const TestDescriptor passes = test_desc("passes");
    report->on_result(fails, result::Failed{}, std::nullopt, failing, state);
    ++state.failed;
    state.failures.emplace_back(fails, std::move(failing));
    report->on_result(passes, result::Ok{}, std::nullopt, passing, state);
    ++state.passed;
    state.successes.emplace_back(passes, std::move(passing));
    report->on_run_finish(state);
    return recording->text();
}

// Read back from a file in pieces, captured output comes out of every format exactly as it does
// from memory in one piece.
TEST(CapturedText, EveryFormatWritesSpilledOutputAsItWritesOutputHeldInMemory) {
    const platform::TempDir dir = platform::TempDir::create("captured_text_test_");
    const SpillPolicy in_memory{std::size_t{1} << 30, dir.path()};
    const SpillPolicy spilling{0, dir.path()};
    const std::string bytes = bytes_cut_everywhere();
    ASSERT_GT(bytes.size(), 20 * piece);
    for (const Format& format : formats) {
        CapturedOutput failing = held(bytes, spilling);
        ASSERT_TRUE(failing.spilled());
        const std::string from_file =
            report_run(format, std::move(failing), held(bytes + "passed", spilling));
        const std::string from_memory =
            report_run(format, held(bytes, in_memory), held(bytes + "passed", in_memory));
        EXPECT_TRUE(from_file == from_memory) << format.name;
        // And the output is in it, replaced where it must be (the console formats show it as
        // text).
        if (format.name == std::string_view("pretty")) {
            EXPECT_NE(from_memory.find(platform::utf8::lossy(bytes)), std::string::npos);
        }
    }
}

TEST(CapturedText, WritesOnePieceForOutputInMemoryAndOnePerFilePieceForSpilledOutput) {
    const platform::TempDir dir = platform::TempDir::create("captured_text_test_");
    const std::string bytes = std::string(2 * piece + 10, 'x') + "\xE2\x82";
    for (const std::size_t limit : {std::size_t{1} << 30, std::size_t{0}}) {
        const SpillPolicy policy{limit, dir.path()};
        const CapturedOutput output = held(bytes, policy);
        std::vector<std::string> written;
        PlainText text;
        write_captured_text(output, text, [&](std::string_view p) { written.emplace_back(p); });
        std::string all;
        for (const std::string& p : written)
            all += p;
        EXPECT_EQ(all, platform::utf8::lossy(bytes));
        // The file's two whole pieces, then the rest, which ends with the replacement.
        EXPECT_EQ(written.size(), limit == 0 ? 3u : 1u);
    }
}

// JSON writes output with its event and keeps nothing; JUnit keeps only what its suite shows;
// the console formats leave failures' output for their sections and drop ignored tests'.
TEST(CapturedText, EachFormatKeepsOnlyTheOutputItWillStillWrite) {
    struct Case {
        const char* format;
        TestResult result;
        bool left_for_the_run_state;
    };
    const Case cases[] = {
        {"json", result::Failed{}, false},
        {"json", result::Ok{}, false},
        {"junit", result::Failed{}, false},
        {"junit", result::Ok{}, false},
        {"pretty", result::Failed{}, true},
        {"pretty", result::TimeLimitExceeded{}, true},
        {"pretty", result::Ignored{}, false},
        {"terse", result::Failed{}, true},
        {"terse", result::TimeLimitExceeded{}, false},
        {"terse", result::Ignored{}, false},
    };
    for (const Case& c : cases) {
        for (const Format& format : formats) {
            if (format.name != std::string_view(c.format))
                continue;
            auto recording = std::make_shared<Recording>();
            const std::unique_ptr<ReportFormatter> report = format.make(
                std::make_unique<RecordingTerminal>(recording, RecordingTerminal::Pose::PlainSink));
            RunState state;
            CapturedOutput output("printed\n");
            report->on_result(test_desc("t"), c.result, std::nullopt, output, state);
            EXPECT_EQ(!output.empty(), c.left_for_the_run_state)
                << c.format << " " << c.result.index();
        }
    }
}

} // namespace
} // namespace runner
