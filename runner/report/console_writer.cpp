#include "runner/report/console_writer.h"

#include "runner/report/captured_text.h"
#include "runner/report/time_text.h"
#include "runner/term/terminal.h"

#include <algorithm>
#include <string>
#include <utility>

namespace runner {

namespace {

// The order of the checks decides when several marks are set: an ignored test shows no mode even
// if it should panic, and should-panic hides both compile modes. The views refer to string
// literals, so they stay valid after the return.
std::string_view test_mode(const TestDescriptor& desc) {
    if (desc.ignore)
        return {};
    if (desc.should_panic.mode != ShouldPanic::Mode::No)
        return "should panic";
    if (desc.compile_fail)
        return "compile fail";
    if (desc.compile_only)
        return "compile";
    return {};
}

} // namespace

ConsoleWriter::ConsoleWriter(std::unique_ptr<OutputSink> out, bool use_color,
                             std::size_t name_width)
    : m_out(std::move(out)), m_use_color(use_color), m_name_width(name_width) {}

void ConsoleWriter::write_plain(std::string_view text) {
    m_out->write(text);
    m_out->flush();
}

void ConsoleWriter::write_colored(std::string_view word, std::uint32_t colour) {
    Terminal* terminal = m_out->terminal();
    if (terminal == nullptr || !m_use_color) {
        write_plain(word);
        return;
    }
    // Whether the terminal could show the colour does not matter: the word is written either way.
    terminal->set_foreground(colour);
    terminal->write(word);
    // Reset comes before the flush, so that the colour ends with this word and does not run into
    // the text that follows.
    terminal->reset();
    terminal->flush();
}

void ConsoleWriter::write_test_name(const TestDescriptor& desc) {
    const std::string_view name = desc.name.text();
    m_line.assign("test ");
    m_line += name;
    // The width test also guards the unsigned subtraction, which would wrap to a huge count for a
    // name longer than the width. A 7-byte name with a width of 10 gets three spaces; bytes are
    // counted, not columns on the screen.
    if (desc.name.padding() == NamePadding::PadOnRight && m_name_width > name.size()) {
        m_line.append(m_name_width - name.size(), ' ');
    }
    const std::string_view mode = test_mode(desc);
    if (!mode.empty()) {
        m_line += " - ";
        m_line += mode;
    }
    m_line += " ... ";
    write_plain(m_line);
}

void ConsoleWriter::write_run_start(std::size_t count, std::optional<std::uint64_t> seed) {
    std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
    // Presence is tested, not the value, so a seed of 0 is shown too.
    if (seed)
        line += " (shuffle seed: " + std::to_string(*seed) + ")";
    line += '\n';
    write_plain(line);
}

void ConsoleWriter::write_timeout(const TestDescriptor& desc) {
    std::string line = "test ";
    line += desc.name.text();
    line +=
        " has been running for over " + std::to_string(long_test_warning.count()) + " seconds\n";
    write_plain(line);
}

void ConsoleWriter::write_discovered(const TestDescriptor& desc, std::string_view kind) {
    std::string line(desc.name.text());
    line += ": ";
    line += kind;
    line += '\n';
    write_plain(line);
}

void ConsoleWriter::write_section(std::string_view title,
                                  const std::vector<DescriptorOutput>& tests) {
    const std::string heading = "\n" + std::string(title) + ":\n";
    write_plain(heading);

    const bool any_output = std::any_of(
        tests.begin(), tests.end(), [](const DescriptorOutput& t) { return !t.second.empty(); });
    if (any_output) {
        write_plain("\n");
        for (const auto& [desc, output] : tests) {
            if (output.empty())
                continue;
            write_plain("---- " + std::string(desc.name.text()) + " stdout ----\n");
            PlainText text;
            write_captured_text(output, text, [&](std::string_view piece) { write_plain(piece); });
            write_plain("\n");
        }
    }

    write_plain(heading);
    std::vector<std::string_view> names;
    names.reserve(tests.size());
    for (const auto& test : tests)
        names.push_back(test.first.name.text());
    // string_view compares as unsigned bytes, so upper case sorts before lower case. Equal names
    // are alike, so the sort need not be stable (std::stable_sort warns with Clang 19 and
    // libstdc++ 12, whose temporary buffer is deprecated).
    std::sort(names.begin(), names.end());
    for (const std::string_view name : names) {
        write_plain("    " + std::string(name) + "\n");
    }
}

bool ConsoleWriter::write_test_result(const RunState& state) {
    // Only the failed count decides: a run in which every test was ignored or filtered out still
    // succeeds.
    const bool success = state.failed == 0;
    write_plain("\ntest result: ");
    if (success) {
        write_colored("ok", colour::green);
    } else {
        write_colored("FAILED", colour::red);
    }
    write_plain(". " + std::to_string(state.passed) + " passed; " + std::to_string(state.failed) +
                " failed; " + std::to_string(state.ignored) + " ignored; " +
                std::to_string(state.measured) + " measured; " +
                std::to_string(state.filtered_out) + " filtered out");
    if (state.exec_time) {
        write_plain("; finished in " + seconds_text(*state.exec_time, 2) + "s");
    }
    write_plain("\n\n");
    return success;
}

} // namespace runner
