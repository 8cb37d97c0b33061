/*
 * Builds the help text as one string: the usage line, a row for each option that is not hidden,
 * then two fixed blocks of prose. An option row pads its flags to a fixed column and fills the
 * description into the space to the right. Widths are measured in characters, so text outside
 * ASCII does not shift the column. Nothing here keeps state or prints; the caller gets the string.
 */
#include "runner/cli/help.h"

#include <vector>

namespace runner::cli {
namespace {

constexpr std::size_t description_column = 24;
// Together with the column above, a description row ends by character 24 + 54 = 78, unless a
// single word is wider than 54.
constexpr std::size_t description_width = 54;

// Characters, not bytes: continuation bytes of UTF-8 do not count.
std::size_t char_count(std::string_view text) {
    // A UTF-8 continuation byte has 10 as its top two bits, so the mask leaves 0x80. The two bytes
    // C3 A9 count once, for C3.
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The words are views into `line`, so they are valid only while its text is. Runs of blanks give
// no empty words.
std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && is_blank(line[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < line.size() && !is_blank(line[end]))
            ++end;
        // Trailing blanks bring `pos` to the end with no word left, which this check drops.
        if (end > pos)
            words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The attribute markers of the static test table and what each one means.
constexpr std::string_view attribute_section =
    "Test Attributes:\n"
    "\n"
    "    `StaticTest` - An entry whose function takes no arguments: a test. It\n"
    "                   passes by returning nothing and fails by returning a\n"
    "                   failure text or by aborting.\n"
    "    `StaticBench` - An entry whose function takes a `runner::Bencher&`: a\n"
    "                    benchmark. Run with --bench; otherwise its body runs\n"
    "                    once as a test.\n"
    "    `should_panic` - A descriptor field marking a test that passes only when\n"
    "                     it aborts. `ShouldPanic::with_message(text)` also\n"
    "                     requires the failure text to contain `text`.\n"
    "    `ignore` - A descriptor field marking a test that normal runs skip; it\n"
    "               runs with \"--ignored\" or \"--include-ignored\".\n";

constexpr std::string_view fixed_text =
    "The FILTER string is tested against the name of all tests, and only those\n"
    "tests whose names contain the filter are run. Multiple filter strings may\n"
    "be passed, which will run all tests matching any of the filters.\n"
    "\n"
    "By default, all tests are run in parallel. This can be altered with the\n"
    "--test-threads flag when running tests (set it to 1).\n"
    "\n"
    "By default, the tests are run in alphabetical order. Use --shuffle to run\n"
    "the tests in random order. Pass the generated \"shuffle seed\" to\n"
    "--shuffle-seed to run the tests in the same order again. Note that\n"
    "--shuffle and --shuffle-seed do not affect whether the tests are run in\n"
    "parallel.\n"
    "\n"
    "All tests have their standard output and standard error captured by default.\n"
    "This can be overridden with the --no-capture flag to a value other than \"0\".\n"
    "Logging is not captured by default.\n";

} // namespace

// Fills rows greedily, word by word. A line feed in the description always starts a new row, but
// blank lines vanish because empty rows are not kept. With width 5, "ab cd ef" gives "ab cd" (2 +
// 1 + 2 = 5) and then "ef". A word longer than the width is not split; it gets a row of its own.
std::string wrap_description(std::string_view description, std::size_t width, std::size_t indent) {
    std::vector<std::string> rows;
    std::string_view rest = trim(description);
    while (true) {
        const std::size_t end = rest.find('\n');
        std::string row;
        std::size_t row_chars = 0;
        for (std::string_view word : split_words(rest.substr(0, end))) {
            const std::size_t word_chars = char_count(word);
            if (!row.empty() && row_chars + 1 + word_chars > width) {
                rows.push_back(std::move(row));
                // A moved-from string has an unspecified value, so it is cleared before it is
                // filled again.
                row.clear();
                row_chars = 0;
            }
            if (!row.empty()) {
                row += ' ';
                ++row_chars;
            }
            row += word;
            row_chars += word_chars;
        }
        if (!row.empty())
            rows.push_back(std::move(row));
        // This must come before the step past the line feed: npos + 1 wraps to 0, which would
        // remove nothing and repeat the last line forever.
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    std::string joined;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The first row gets no indent, since the caller has already brought its text to the
        // column.
        if (i > 0) {
            joined += '\n';
            joined.append(indent, ' ');
        }
        joined += rows[i];
    }
    return joined;
}

std::string option_row(const OptionInfo& option) {
    std::string row = "    ";
    if (option.short_name != '\0') {
        row += '-';
        row += option.short_name;
        row += option.long_name.empty() ? " " : ", ";
    } else {
        // As wide as "-h, ", so that long names line up whether or not there is a letter.
        row += "    ";
    }
    if (!option.long_name.empty()) {
        row += "--";
        row += option.long_name;
        row += ' ';
    }
    if (option.takes == Takes::Value)
        row += option.hint;
    const std::size_t chars = char_count(row);
    // "    -h, --help " is 15 characters, so 9 blanks follow. Flags that take 24 characters or
    // more push the description to the next line, where it starts at the same column.
    if (chars < description_column) {
        row.append(description_column - chars, ' ');
    } else {
        row += '\n';
        row.append(description_column, ' ');
    }
    row += wrap_description(option.description, description_width, description_column);
    return row;
}

std::string help_text(std::string_view program, std::span<const OptionInfo> table) {
    std::string text = "Usage: ";
    text += program;
    text += " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionInfo& option : table) {
        if (option.hidden)
            continue;
        text += option_row(option);
        text += '\n';
    }
    text += "\n\n";
    text += fixed_text;
    text += '\n';
    text += attribute_section;
    return text;
}

} // namespace runner::cli
