/*
 * Tests the directory list and the file search apart from each other. The list tests use made-up
 * environments and need no files, since terminfo_directories does not touch the disk. The search
 * tests create real files below a temporary directory that the fixture makes before each test and
 * removes afterwards, and they pass their directory lists straight to find_terminfo_file.
 */
#include "runner/term/search.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

namespace runner::term {
namespace {

TermEnvironment environment(std::map<std::string, std::string> vars,
                            std::optional<std::string> home) {
    return TermEnvironment{
        .get = [vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(std::string(name));
            return it == vars.end() ? std::nullopt : std::optional(it->second);
        },
        .home = [home] { return home; },
    };
}

// The separator defaults to ':' here, not to the platform's, so that the table gives the same
// lists on every system. generic_string turns Windows separators into '/' for the comparison.
std::vector<std::string> directory_texts(const TermEnvironment& env, char separator = ':') {
    std::vector<std::string> texts;
    for (const auto& path : terminfo_directories(env, separator)) {
        texts.push_back(path.generic_string());
    }
    return texts;
}

struct DirectoriesCase {
    const char* what;
    std::map<std::string, std::string> vars;
    std::optional<std::string> home;
    std::vector<std::string> expected;
};

TEST(SearchTest, DirectoriesInOrder) {
    const std::vector<std::string> fixed = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo",
                                            "/boot/system/data/terminfo"};
    // Takes `head` by value, so appending the tail changes only the copy and `fixed` can be reused
    // by the next row.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const DirectoriesCase cases[] = {
        {"nothing set, no home", {}, std::nullopt, fixed},
        {"nothing set", {}, "/h", with({"/h/.terminfo"}, fixed)},
        {"TERMINFO first", {{"TERMINFO", "/t"}}, "/h", with({"/t", "/h/.terminfo"}, fixed)},
        {"TERMINFO_DIRS replaces home and fixed", {{"TERMINFO_DIRS", "/a:/b"}}, "/h", {"/a", "/b"}},
        {"TERMINFO then TERMINFO_DIRS",
         {{"TERMINFO", "/t"}, {"TERMINFO_DIRS", "/a"}},
         "/h",
         {"/t", "/a"}},
        {"empty parts stand for the default",
         {{"TERMINFO_DIRS", "/a::/b:"}},
         "/h",
         {"/a", "/usr/share/terminfo", "/b", "/usr/share/terminfo"}},
        {"empty TERMINFO_DIRS", {{"TERMINFO_DIRS", ""}}, "/h", {"/usr/share/terminfo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(directory_texts(environment(c.vars, c.home)), c.expected);
    }
}

// A Windows directory has a colon after its drive letter: the list is split at semicolons there.
TEST(SearchTest, TerminfoDirsIsSplitAsTheSystemSplitsSearchPaths) {
#ifdef _WIN32
    EXPECT_EQ(search_path_separator, ';');
#else
    EXPECT_EQ(search_path_separator, ':');
#endif
    // Split at ';' this gives three parts, the middle one empty and so replaced by the default
    // directory. The colons after the drive letters must survive.
    const TermEnvironment env = environment({{"TERMINFO_DIRS", "Z:\\terminfo;;C:/x"}}, "/h");
    EXPECT_EQ(directory_texts(env, ';'),
              (std::vector<std::string>{std::filesystem::path("Z:\\terminfo").generic_string(),
                                        "/usr/share/terminfo", "C:/x"}));
    // Leaves the separator argument out to check the default: "/a:/b" is two directories where ':'
    // splits and a single one where ';' does.
    EXPECT_EQ(terminfo_directories(environment({{"TERMINFO_DIRS", "/a:/b"}}, "/h")).size(),
              search_path_separator == ':' ? 2u : 1u);
}

// Gives each test its own root directory. dir and touch create what they name and return the path,
// so a test can use that path as the expected result.
class FindTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::filesystem::temp_directory_path() /
                 ("terminfo_search_test_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_root);
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    std::filesystem::path dir(const std::string& name) {
        std::filesystem::create_directories(m_root / name);
        return m_root / name;
    }
    std::filesystem::path touch(const std::filesystem::path& path) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }

    std::filesystem::path m_root;
};

TEST_F(FindTest, LetterDirectoryThenHexDirectoryInEachDirectory) {
    auto a = dir("a");
    auto b = dir("b");
    // The directory that does not exist comes first, so every lookup also shows that it is skipped
    // and does not end the search.
    std::vector<std::filesystem::path> dirs = {m_root / "missing", a, b};

    EXPECT_EQ(find_terminfo_file("xterm", dirs), std::nullopt);

    // From here each new file outranks the ones already there, which stay in place. 'x' is 0x78,
    // so the first match is b/78; then a/78 wins because a precedes b, and at last a/x wins
    // because the letter is tried before the hexadecimal form.
    auto in_b_hex = touch(b / "78" / "xterm");
    EXPECT_EQ(find_terminfo_file("xterm", dirs), in_b_hex);

    auto in_a_hex = touch(a / "78" / "xterm");
    EXPECT_EQ(find_terminfo_file("xterm", dirs), in_a_hex);

    auto in_a_letter = touch(a / "x" / "xterm");
    EXPECT_EQ(find_terminfo_file("xterm", dirs), in_a_letter);
}

TEST_F(FindTest, HexDirectoryIsTheCodePointInLowerCase) {
    auto a = dir("a");
    std::vector<std::filesystem::path> dirs = {a};
    // 'L' is 0x4C, and the directory must be spelled "4c", which matters on case-sensitive file
    // systems.
    auto upper = touch(a / "4c" / "Linux");
    EXPECT_EQ(find_terminfo_file("Linux", dirs), upper);
    // The bytes C3 A9 encode U+00E9, so the directory is "e9", from the code point and not from
    // the first byte, which would give "c3".
    auto accented = touch(a / "e9" / utf8_path("\xc3\xa9t"));
    EXPECT_EQ(find_terminfo_file("\xc3\xa9t", dirs), accented);
}

TEST_F(FindTest, NamesThatCannotBeFound) {
    auto a = dir("a");
    // With a real entry present, the lookups below fail because of the names and not because the
    // directory is empty.
    touch(a / "x" / "xterm");
    std::vector<std::filesystem::path> dirs = {a};
    EXPECT_EQ(find_terminfo_file("", dirs), std::nullopt);
    // The byte 0xFF cannot start a UTF-8 sequence, so the name has no first character and no
    // directory is tried.
    EXPECT_EQ(find_terminfo_file("\xff", dirs), std::nullopt);
    // An absolute-looking name stays inside the directory.
    EXPECT_EQ(find_terminfo_file((a / "x" / "xterm").string(), dirs), std::nullopt);
}

} // namespace
} // namespace runner::term
