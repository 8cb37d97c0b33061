/*
 * Runs the terminfo reader, the expander and the terminal over the compiled entries in the
 * directories listed in TERMINFO_DATABASES. The first test needs nothing but those files: it reads
 * each one, expands its strings with several parameters and drives a terminal built from it. The
 * second test runs a separate program, named by TERMINFO_COMPARE, on the entry names of a
 * directory, and parses its output into label-to-value blocks. The same labels are built from our
 * own reader and expander, so a disagreement shows up as a readable list of differing keys.
 * Without TERMINFO_COMPARE the second test is skipped.
 */
#include "runner/term/capabilities.h"
#include "runner/term/expand.h"
#include "runner/term/search.h"
#include "runner/term/terminfo.h"
#include "runner/term/terminfo_terminal.h"
#include "runner/term/try_every_colour.h"

#include "platform/process.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

// The terminal descriptions installed on this machine: every one must load, and what the reader
// makes of them must match the system's own terminfo library.
namespace runner::term {
namespace {

// Splits the '|'-separated list and keeps the parts that are directories here, in list order. An
// empty result makes the tests skip instead of fail.
std::vector<std::filesystem::path> database_directories() {
    std::vector<std::filesystem::path> found;
    std::string_view list = TERMINFO_DATABASES;
    while (!list.empty()) {
        std::size_t bar = list.find('|');
        std::filesystem::path dir = utf8_path(list.substr(0, bar));
        std::error_code ec;
        // The error_code overload answers false for a path that cannot be examined, so such a path
        // is dropped instead of throwing.
        if (std::filesystem::is_directory(dir, ec)) {
            found.push_back(dir);
        }
        // For "a|b" the first pass removes two characters and leaves "b"; the second finds no bar,
        // removes the rest and so ends the loop.
        list.remove_prefix(bar == std::string_view::npos ? list.size() : bar + 1);
    }
    return found;
}

TEST(SystemDatabaseTest, EveryEntryLoadsAndExpands) {
    auto dirs = database_directories();
    if (dirs.empty()) {
        GTEST_SKIP() << "no terminfo database on this machine";
    }
    std::size_t files = 0;
    for (const auto& dir : dirs) {
        for (const auto& file : std::filesystem::recursive_directory_iterator(dir)) {
            // A README may lie among the entries and is not a compiled description.
            if (!file.is_regular_file() || file.path().filename() == "README") {
                continue;
            }
            ++files;
            SCOPED_TRACE(file.path().string());
            TermInfo entry;
            try {
                entry = read_terminfo_file(file.path());
            } catch (const TerminfoError& e) {
                // Records the failure and goes on, so one run reports each unreadable entry and
                // not just the first.
                ADD_FAILURE() << e.what();
                continue;
            }
            EXPECT_FALSE(entry.names.empty());
            // Every string, with and without parameters: errors are allowed, nothing else.
            for (const auto& [name, value] : entry.strings) {
                for (std::int32_t p : {0, 1, 7, 200}) {
                    // Fresh for each expansion, so that a value stored by one string cannot change
                    // the outcome of the next.
                    StaticVariables statics{};
                    // Nine values, one for each of the parameters %p1 to %p9 that a terminfo
                    // string can name.
                    std::vector<Param> params(9, p);
                    try {
                        expand(value, params, statics);
                    } catch (const ExpandError&) {
                    }
                }
            }
            std::string written;
            TerminfoTerminal terminal(entry, [&](std::string_view b) { written += b; });
            try_every_colour(terminal);
        }
    }
    // A directory that exists but holds no entries would otherwise pass without having tested
    // anything.
    EXPECT_GT(files, 0u);
}

#ifdef TERMINFO_COMPARE

// The entry names of a database directory (the files one level down).
std::set<std::string> entry_names(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& sub : std::filesystem::directory_iterator(dir)) {
        if (!sub.is_directory()) {
            continue;
        }
        for (const auto& file : std::filesystem::directory_iterator(sub.path())) {
            std::string name = file.path().filename().string();
            // The names go to the comparison program one per line, so a name with a newline in it
            // would be read as two.
            if (file.is_regular_file() && name.find('\n') == std::string::npos) {
                names.insert(name);
            }
        }
    }
    return names;
}

// Two lower-case digits per byte: "\x1b[m" becomes 1b5b6d. The result holds no space, which
// matters because run_library takes what follows a line's last space as the value.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside the
        // digits; the cast gives 0 to 255.
        auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    // An empty string becomes a pair of quotes, so it still counts as a value and stays distinct
    // from "-", which marks an absent one.
    return text.empty() ? "\"\"" : text;
}

using Block = std::map<std::string, std::string>; // label -> value, as the program prints them

// What the comparison program prints for an entry, made from our reader and expander.
Block our_block(const TermInfo& entry) {
    // Labels and value formats have to equal the comparison program's character for character,
    // since difference() compares plain text.
    Block block;
    const std::uint32_t* colors = entry.number("colors");
    block["colors"] = colors ? std::to_string(*colors) : "-";
    for (const char* name : {"setaf", "setab", "sgr0"}) {
        const std::string* value = entry.string(name);
        block[name] = value ? hex(*value) : "-";
    }
    if (const std::string* setaf = entry.string("setaf")) {
        for (std::int32_t colour = 0; colour < 16; ++colour) {
            // Each colour starts from zeroed static variables, so its result does not depend on
            // the colours expanded before it.
            StaticVariables statics{};
            std::array<Param, 1> params{colour};
            std::string label = "setaf" + std::to_string(colour);
            try {
                block[label] = hex(expand(*setaf, params, statics));
            } catch (const ExpandError&) {
                block[label] = "error";
            }
        }
    }
    for (const auto& [name, set] : entry.flags) {
        // The prefix keeps these labels apart from the ones above: "setaf" and "cap setaf" are
        // separate keys.
        block["cap " + name] = "flag";
    }
    for (const auto& [name, value] : entry.numbers) {
        // run_library does not ask for these two, so including them here would show up as a
        // difference.
        if (name != "cols" && name != "lines") {
            block["cap " + name] = std::to_string(value);
        }
    }
    for (const auto& [name, value] : entry.strings) {
        block["cap " + name] = hex(value);
    }
    return block;
}

// What the comparison program said about one directory. An "ok" line puts the entry into blocks, a
// "failed" line puts it into failed.
struct LibraryView {
    std::map<std::string, std::string> failed; // entry name -> setupterm's status
    std::map<std::string, Block> blocks;
};

// Runs the comparison program once for the whole directory, with the names file as first argument
// and the capability names after it, then parses what it printed.
LibraryView run_library(const std::filesystem::path& dir, const std::set<std::string>& names) {
    auto scratch = platform::TempDir::create("terminfo_compare_");
    std::string names_file = scratch.path() + "/names";
    {
        // The inner scope closes the stream, so the names are on disk before the child process
        // opens the file.
        std::ofstream out(names_file);
        for (const auto& name : names) {
            out << name << '\n';
        }
    }
    platform::ProcessLaunch launch = platform::piped_launch(TERMINFO_COMPARE, {names_file});
    for (auto list :
         {boolean_capability_names(), number_capability_names(), string_capability_names()}) {
        for (auto name : list) {
            // The library answers the window's size for these, not the entry's.
            if (name != "cols" && name != "lines") {
                launch.args.emplace_back(name);
            }
        }
    }
    // Only this directory, and never the real home's ~/.terminfo.
    launch.env = {{"TERMINFO", dir.string()},
                  {"TERMINFO_DIRS", dir.string()},
                  {"HOME", scratch.path()},
                  // In sanitizer builds: the library keeps what a refused setupterm allocated.
                  {"ASAN_OPTIONS", "detect_leaks=0"}};
    platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. Parsing goes on
    // with whatever output there is.
    EXPECT_EQ(output.exit_code, 0) << output.err;

    LibraryView view;
    std::istringstream lines(output.out);
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        // An entry starts with "entry NAME ok" or "entry NAME failed STATUS". In "entry vt100 ok"
        // the last space is at 11, so the name is the 5 characters from position 6.
        if (line.rfind("entry ", 0) == 0) {
            std::size_t space = line.rfind(' ');
            if (line.substr(space + 1) == "ok") {
                current = line.substr(6, space - 6);
                // Creates the block even if no value lines follow, so that the entry counts as
                // loaded.
                view.blocks[current];
            } else {
                std::size_t failed = line.rfind(" failed ");
                view.failed[line.substr(6, failed - 6)] = line.substr(failed + 8);
            }
        } else if (line != "end") {
            // Labels may contain a space but values may not: "cap am flag" splits into "cap am"
            // and "flag".
            std::size_t space = line.rfind(' ');
            view.blocks[current][line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return view;
}

// The keys whose values differ, with both values; empty when the blocks agree.
std::string difference(const Block& ours, const Block& library) {
    std::string text;
    // The union of both key sets, so that a key missing on either side is reported as (none).
    std::set<std::string> keys;
    for (const auto* block : {&ours, &library}) {
        for (const auto& [key, value] : *block) {
            keys.insert(key);
        }
    }
    for (const auto& key : keys) {
        auto a = ours.find(key);
        auto b = library.find(key);
        std::string mine = a == ours.end() ? "(none)" : a->second;
        std::string theirs = b == library.end() ? "(none)" : b->second;
        if (mine != theirs) {
            text += key + ": ours " + mine + ", library " + theirs + "\n";
        }
    }
    return text;
}

TEST(SystemDatabaseTest, MatchesTheSystemLibrary) {
    auto dirs = database_directories();
    if (dirs.empty()) {
        GTEST_SKIP() << "no terminfo database on this machine";
    }
    std::size_t compared = 0;
    std::size_t with_colours = 0;
    for (const auto& dir : dirs) {
        std::set<std::string> names = entry_names(dir);
        if (names.empty()) {
            continue;
        }
        LibraryView library = run_library(dir, names);
        // Restricts the lookup to the directory given to the library, so that both sides read the
        // same database.
        std::vector<std::filesystem::path> search{dir};
        for (const auto& name : names) {
            SCOPED_TRACE(dir.string() + ": " + name);
            auto file = find_terminfo_file(name, search);
            ASSERT_TRUE(file.has_value());
            TermInfo entry = read_terminfo_file(*file);
            if (auto failed = library.failed.find(name); failed != library.failed.end()) {
                // The library refuses hardcopy entries (status 1) and generic ones (status 0);
                // any other refusal of an entry that we read is a disagreement.
                bool refused_rightly = (failed->second == "1" && entry.flags.count("hc") != 0) ||
                                       (failed->second == "0" && entry.flags.count("gn") != 0);
                EXPECT_TRUE(refused_rightly)
                    << "the system library cannot load it: status " << failed->second;
                continue;
            }
            // A name the program did not report gets an empty block here, so its keys all appear
            // as differences.
            EXPECT_EQ(difference(our_block(entry), library.blocks[name]), "");
            ++compared;
            // Adds 1 when the library's block has the label for the last of the sixteen colours,
            // else 0.
            with_colours += library.blocks[name].count("setaf15");
        }
    }
    EXPECT_GT(compared, 0u);
    EXPECT_GT(with_colours, 0u);
    std::cout << "compared " << compared << " entries, " << with_colours << " with setaf\n";
}

#else

// Has the same name as the real comparison, so the test is listed in either build and reports why
// it did not run.
TEST(SystemDatabaseTest, MatchesTheSystemLibrary) {
    GTEST_SKIP() << "the comparison program is built only natively, where ncurses is installed";
}

#endif

} // namespace
} // namespace runner::term
