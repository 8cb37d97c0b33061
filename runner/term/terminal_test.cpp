/*
 * Checks which terminal the factory picks and what the two kinds of terminal send out. The table
 * test builds a small terminfo database and environment for each case, calls make_terminal and
 * runs one fixed script on the result. A Recorder stands in for standard output and the console,
 * and puts bytes, attribute changes, flushes and answers into a single log, so that one string
 * comparison covers both content and order. The remaining tests construct a terminal directly to
 * check colour mapping, errors, padding and static variables.
 */
#include "runner/term/console_terminal.h"
#include "runner/term/factory.h"
#include "runner/term/terminfo_terminal.h"
#include "runner/term/test_entry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

namespace runner::term {
namespace {

using testing::compile;
using testing::entry_with;

// Records what a terminal does, in order: written bytes as they are, console attribute changes
// as <attr XX>, the stream flush before them as <flush>.
struct Recorder {
    std::string log;
    // What the console reports as its attributes, or nothing when there is no console. Setting
    // attributes is logged but not stored here, so this keeps its starting value.
    std::optional<std::uint16_t> console;

    // The callables hold a pointer to this Recorder, so it must outlive the terminal and stay
    // where it is while the terminal is in use.
    TerminalIo io() {
        return TerminalIo{
            .write = [this](std::string_view bytes) { log += bytes; },
            .console_attributes = [this] { return console; },
            .set_console_attributes =
                [this](std::uint16_t attributes) {
                    char text[16];
                    std::snprintf(text, sizeof text, "<attr %02x>", attributes);
                    log += text;
                    // Without a console the call is logged and then refused. The expected logs
                    // still show {1} in that case, because the console terminal's answer does not
                    // depend on this result.
                    return console.has_value();
                },
            .flush_streams = [this] { log += "<flush>"; },
        };
    }
};

// Sets red, writes x, sets bright red, writes y, resets; each answer is logged as {1} or {0}.
std::string run_script(Terminal& terminal, Recorder& recorder) {
    // Answers go into the same log as the output, so each one stands right after the bytes or
    // attribute changes of its call.
    auto answer = [&](bool value) { recorder.log += value ? "{1}" : "{0}"; };
    answer(terminal.set_foreground(1));
    terminal.write("x");
    // Colour 9 tells the descriptions apart: with 8 colours it comes out as plain red, 31, and
    // with 16 or more as 91.
    answer(terminal.set_foreground(9));
    terminal.write("y");
    answer(terminal.reset());
    return recorder.log;
}

// Differs from the mintty entry's reset, \x1b[0m, so the end of a log shows which description was
// in use. These strings are initialised in the order they are written, so each must stand below
// the ones it is built from.
const std::string sgr0 = "\x1b(B\x1b[m";
// %p1 pushes the colour and %d prints it, so 1 gives \x1b[31m. A 9 passed in unchanged would give
// \x1b[39m; the expected 31 shows that it is reduced to 1 first.
const std::string ansi_setaf = "\x1b[3%p1%dm";
const std::string ansi_setab = "\x1b[4%p1%dm";

// The bytes of a compiled entry, ready to be written to a file of the test database.
const std::string ansi8 = compile(
    entry_with({{"colors", 8}}, {{"sgr0", sgr0}, {"setaf", ansi_setaf}, {"setab", ansi_setab}}));
const std::string xterm256 = compile(entry_with(
    {{"colors", 256}}, {{"sgr0", sgr0}, {"setaf", setaf_256}, {"setab", "\x1b[4%p1%dm"}}));

// One row of the factory table: the environment, the files and the console before the call, and
// the log that run_script must produce.
struct FactoryCase {
    const char* what;
    std::map<std::string, std::string> env; // "{root}" stands for the test's directory
    // Path below the test's directory, and content. Parent directories are created as needed, so
    // "db/a/ansi8/file" makes ansi8 itself a directory.
    std::vector<std::pair<std::string, std::string>> files;
    // The starting value of Recorder::console; nullopt means that there is no console.
    std::optional<std::uint16_t> console;
    std::string expected;
};

// Red is attribute 4, bright red is 4 plus 8, or 0c, and the reset goes to 07, white on black.
// Each change is preceded by a flush, so that text printed earlier keeps its own colour.
const std::string console_white_on_black =
    "<flush><attr 04>{1}x<flush><attr 0c>{1}y<flush><attr 07>{1}";
// Bright red is sent as 31 here too, so the built-in entry behaves like one with 8 colours.
const std::string mintty = "\x1b[31m{1}x\x1b[31m{1}y\x1b[0m{1}";

// Most rows change one condition and keep the rest plain. With the console at 1E the background
// digit 1 stays while the foreground goes to 4, then c, and back to e on reset. The directory "74"
// is the hexadecimal code of 't', the other way to name an entry's subdirectory. In the row with
// both sgr and op, the log ends in S0: sgr is expanded with a first parameter of 0 and op is not
// used.
const std::vector<FactoryCase> factory_cases = {
    {"TERM unset: console with white on black when there is no console",
     {{"TERMINFO", "{root}/db"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/a/ansi8", ansi8}},
     std::nullopt,
     console_white_on_black},
    {"TERM unset: the console's own colours are restored",
     {},
     {},
     0x1E, // bright yellow on blue
     "<flush><attr 14>{1}x<flush><attr 1c>{1}y<flush><attr 1e>{1}"},
    {"TERM unset: no mintty fallback either",
     {{"MSYSCON", "mintty.exe"}},
     {},
     std::nullopt,
     console_white_on_black},
    {"a missing entry",
     {{"TERM", "nosuch"}, {"TERMINFO", "{root}/db"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/a/ansi8", ansi8}},
     std::nullopt,
     console_white_on_black},
    {"a malformed entry",
     {{"TERM", "broken"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/b/broken", ansi8.substr(0, ansi8.size() - 1)}},
     std::nullopt,
     console_white_on_black},
    {"a malformed entry that hides a good one further on",
     {{"TERM", "ansi8"}, {"TERMINFO_DIRS", "{root}/one:{root}/two"}},
     {{"one/a/ansi8", "not terminfo"}, {"two/a/ansi8", ansi8}},
     std::nullopt,
     console_white_on_black},
    {"an entry that is a directory",
     {{"TERM", "ansi8"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/a/ansi8/file", ansi8}},
     std::nullopt,
     console_white_on_black},
    {"TERMINFO",
     {{"TERM", "ansi8"}, {"TERMINFO", "{root}/ti"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"ti/a/ansi8", ansi8}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}y" + sgr0 + "{1}"},
    {"TERMINFO comes before TERMINFO_DIRS",
     {{"TERM", "e"}, {"TERMINFO", "{root}/ti"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"ti/e/e", ansi8}, {"db/e/e", xterm256}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}y" + sgr0 + "{1}"},
    {"TERMINFO_DIRS with an empty part",
     {{"TERM", "term-test-256"}, {"TERMINFO_DIRS", "{root}/none{sep}{sep}{root}/db"}},
     {{"db/74/term-test-256", xterm256}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[91m{1}y" + sgr0 + "{1}"},
    {"the home directory's .terminfo when TERMINFO_DIRS is unset",
     {{"TERM", "term-test-home"}},
     {{"home/.terminfo/t/term-test-home", xterm256}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[91m{1}y" + sgr0 + "{1}"},
    {"the mintty fallback for a missing entry",
     {{"TERM", "xterm"}, {"TERMINFO_DIRS", "{root}/db"}, {"MSYSCON", "mintty.exe"}},
     {},
     std::nullopt,
     mintty},
    {"the mintty fallback for a malformed entry",
     {{"TERM", "xterm"}, {"TERMINFO_DIRS", "{root}/db"}, {"MSYSCON", "mintty.exe"}},
     {{"db/x/xterm", "garbage"}},
     std::nullopt,
     mintty},
    {"MSYSCON must be exactly mintty.exe",
     {{"TERM", "xterm"}, {"TERMINFO_DIRS", "{root}/db"}, {"MSYSCON", "mintty"}},
     {},
     std::nullopt,
     console_white_on_black},
    {"a readable entry wins over mintty",
     {{"TERM", "e"}, {"TERMINFO_DIRS", "{root}/db"}, {"MSYSCON", "mintty.exe"}},
     {{"db/e/e", xterm256}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[91m{1}y" + sgr0 + "{1}"},
    {"an 8-colour entry shows bright colours dim",
     {{"TERM", "ansi8"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/a/ansi8", ansi8}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}y" + sgr0 + "{1}"},
    {"an entry with setaf but no setab has no colours, but resets",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s", compile(entry_with({{"colors", 8}}, {{"sgr0", sgr0}, {"setaf", ansi_setaf}}))}},
     std::nullopt,
     "{0}x{0}y" + sgr0 + "{1}"},
    {"an entry without colors has no colours",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s",
       compile(entry_with({}, {{"sgr0", sgr0}, {"setaf", ansi_setaf}, {"setab", ansi_setab}}))}},
     std::nullopt,
     "{0}x{0}y" + sgr0 + "{1}"},
    {"reset falls back to sgr, then op",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s",
       compile(entry_with(
           {{"colors", 8}},
           {{"sgr", "S%p1%d"}, {"op", "OP"}, {"setaf", ansi_setaf}, {"setab", ansi_setab}}))}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}yS0{1}"},
    {"reset with op alone",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s",
       compile(entry_with({{"colors", 8}},
                          {{"op", "OP"}, {"setaf", ansi_setaf}, {"setab", ansi_setab}}))}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}yOP{1}"},
    {"no way to reset",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s",
       compile(entry_with({{"colors", 8}}, {{"setaf", ansi_setaf}, {"setab", ansi_setab}}))}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[31m{1}y{0}"},
    {"a 16-colour entry shows bright colours bright",
     {{"TERM", "s"}, {"TERMINFO_DIRS", "{root}/db"}},
     {{"db/s/s",
       compile(entry_with({{"colors", 16}},
                          {{"sgr0", sgr0}, {"setaf", setaf_256}, {"setab", ansi_setab}}))}},
     std::nullopt,
     "\x1b[31m{1}x\x1b[91m{1}y" + sgr0 + "{1}"},
};

// Gives each test its own directory and removes it afterwards.
class FactoryTest : public ::testing::Test {
protected:
    // TERMINFO_DIRS is split at ':', so the paths put into it must not start with a drive
    // letter: on Windows the directory is made on the current drive and named from its root.
    void SetUp() override {
        std::filesystem::path base = std::filesystem::temp_directory_path();
        // Root names are drive letters on Windows and normally empty elsewhere, so there the
        // temporary directory is kept.
        if (base.root_name() != std::filesystem::current_path().root_name()) {
            base = std::filesystem::current_path();
        }
        // The random suffix keeps test processes that run at the same time out of each other's
        // files.
        m_root = base / ("terminal_factory_test_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Replaces the placeholders in an environment value with this run's directory and the
    // platform's list separator.
    std::string expand_root(std::string text) const {
        // Leaves out the root name, so C:\tmp\x becomes /tmp/x, which contains no ':' to be split
        // at.
        std::string root = (m_root.root_directory() / m_root.relative_path()).generic_string();
        // Each pass searches from the start again, so the loop ends only because the directory's
        // own path does not contain the placeholder. The 6 is the length of "{root}".
        for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
            text.replace(at, 6, root);
        }
        for (std::size_t at; (at = text.find("{sep}")) != std::string::npos;) {
            text.replace(at, 5, std::string(1, search_path_separator));
        }
        return text;
    }

    std::filesystem::path m_root;
};

TEST_F(FactoryTest, Table) {
    for (const auto& c : factory_cases) {
        SCOPED_TRACE(c.what);
        // Clears the files of the previous case, which could otherwise satisfy a lookup that is
        // meant to fail. A case without files runs with no directory at all.
        std::filesystem::remove_all(m_root);
        for (const auto& [relative, bytes] : c.files) {
            std::filesystem::path path = m_root / relative;
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream is closed at the end of the statement, before the factory reads
            // the file. Binary mode keeps newline bytes in an entry from being translated.
            std::ofstream(path, std::ios::binary) << bytes;
        }
        std::map<std::string, std::string> vars;
        for (const auto& [name, value] : c.env) {
            vars[name] = expand_root(value);
        }
        TermEnvironment env{
            .get = [&vars](std::string_view name) -> std::optional<std::string> {
                // A variable that the case does not list is reported as unset, not as empty.
                auto it = vars.find(std::string(name));
                return it == vars.end() ? std::nullopt : std::optional(it->second);
            },
            .home = [this] { return std::optional((m_root / "home").generic_string()); },
        };
        Recorder recorder{.log = {}, .console = c.console};
        auto terminal = make_terminal(env, recorder.io());
        // PrintToString shows the escape bytes as readable text when a case fails.
        EXPECT_EQ(::testing::PrintToString(run_script(*terminal, recorder)),
                  ::testing::PrintToString(c.expected));
    }
}

TEST(ConsoleTerminalTest, ColourBitsTable) {
    // The console has blue in bit 0 and red in bit 2, the reverse of the terminal numbering, so 1
    // becomes 4 and 4 becomes 1. Yellow, 3, is red plus green and becomes 4 + 2 = 6. Adding 8 for
    // the bright form is the same in both.
    const std::uint16_t expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (std::uint32_t colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        EXPECT_EQ(ConsoleTerminal::colour_bits(colour), expected[colour]);
        EXPECT_EQ(ConsoleTerminal::colour_of_bits(expected[colour]), colour);
    }
    // 17 has bit 3 clear, so the intensity in the result cannot come from testing that bit alone:
    // 1 maps to 4, and 8 is added.
    EXPECT_EQ(ConsoleTerminal::colour_bits(17), 12); // low three bits plus intensity
}

TEST(ConsoleTerminalTest, AFailedAttributeCallChangesNothing) {
    Recorder recorder{.log = {}, .console = 0x07};
    TerminalIo io = recorder.io();
    // Replaced before the terminal is constructed, so that the terminal is built with the refusing
    // function.
    io.set_console_attributes = [&](std::uint16_t) {
        recorder.log += "<refused>";
        return false;
    };
    ConsoleTerminal terminal(io);
    // A refused change still answers true, and the reset is attempted even though no colour took
    // effect.
    EXPECT_TRUE(terminal.set_foreground(2));
    EXPECT_TRUE(terminal.reset());
    EXPECT_EQ(recorder.log, "<flush><refused><flush><refused>");
}

TEST(TerminfoTerminalTest, ExpansionErrorsReachTheCaller) {
    std::string written;
    // "%d" finds nothing on the stack and "%Q" is no known operation, so both calls fail in
    // expansion. setab is there because without it the entry counts as having no colours and setaf
    // would not be expanded.
    TerminfoTerminal terminal(
        TermInfo{.names = {"t"},
                 .flags = {},
                 .numbers = {{"colors", 8}},
                 .strings = {{"setaf", "%d"}, {"setab", "x"}, {"sgr0", "%p1%Q"}}},
        [&](std::string_view bytes) { written += bytes; });
    try {
        terminal.set_foreground(1);
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "stack is empty");
    }
    try {
        terminal.reset();
        FAIL() << "no error";
    } catch (const std::system_error& e) {
        EXPECT_STREQ(e.what(), "unrecognized format option Q");
    }
    // A failed expansion must not leave part of a sequence on the screen.
    EXPECT_EQ(written, "");
}

TEST(TerminfoTerminalTest, WriteErrorsReachTheCaller) {
    // An entry with sgr0 alone is enough, since reset works without colours. The error thrown by
    // the write function has to pass through both reset and write.
    TerminfoTerminal terminal(
        TermInfo{.names = {"t"}, .flags = {}, .numbers = {}, .strings = {{"sgr0", "\x1b[m"}}},
        [](std::string_view) {
            throw std::system_error(std::make_error_code(std::errc::broken_pipe), "write");
        });
    EXPECT_THROW(terminal.reset(), std::system_error);
    EXPECT_THROW(terminal.write("x"), std::system_error);
}

// vt100's sgr0 is "\E[m\017$<2>": the delay is for the terminal's driver, never for the screen.
TEST(TerminfoTerminalTest, PaddingIsNotWritten) {
    std::string written;
    TerminfoTerminal terminal(TermInfo{.names = {"t"},
                                       .flags = {},
                                       .numbers = {{"colors", 8}},
                                       .strings = {{"setaf", "\x1b[3%p1%dm$<5*>"},
                                                   {"setab", "x"},
                                                   {"sgr0", "\x1b[m\x0f$<2>"}}},
                              [&](std::string_view bytes) { written += bytes; });
    terminal.set_foreground(2);
    terminal.reset();
    // Both delays are gone, including the one with '*', while the \x0f byte in front of the second
    // is part of the sequence and stays.
    EXPECT_EQ(written, "\x1b[32m\x1b[m\x0f");
}

// The string prints static variable C and then stores the colour in it. The first call prints the
// initial 0 and stores 3, the second prints that 3 and stores 5, which gives "03". Variables reset
// on each call would give "00".
TEST(TerminfoTerminalTest, StaticVariablesLastAsLongAsTheTerminal) {
    std::string written;
    TerminfoTerminal terminal(TermInfo{.names = {"t"},
                                       .flags = {},
                                       .numbers = {{"colors", 8}},
                                       .strings = {{"setaf", "%gC%d%p1%PC"}, {"setab", "x"}}},
                              [&](std::string_view bytes) { written += bytes; });
    terminal.set_foreground(3);
    terminal.set_foreground(5);
    EXPECT_EQ(written, "03");
}

} // namespace
} // namespace runner::term
