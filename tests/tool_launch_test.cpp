/*
 * Checks the launch helpers from plain text building up to real child processes. The text tests
 * compare exact strings, and the home tests look at the disk while the owner lives and again after
 * it is gone. The launch tests need an executable at the tool path that obeys STANDIN_MODE: each
 * sets the variable in this process first, the child inherits it, and its output or record file is
 * then compared.
 */
#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/scoped_env_test.h"
#include "tamsa/home_env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
// empty string, which shows up as a failed comparison rather than an exception.
std::string read_file(const std::string& path) {
    std::ifstream in(platform::u8path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets a variable of this process for one test, for the children it starts; on Windows as UTF-16,
// so that a path under a temporary directory with non-ASCII characters arrives whole.
using platform::test_support::ScopedEnv;

TEST(SettingsText, NamesTheToolWithForwardSlashes) {
    EXPECT_EQ(race::settings_text("C:\\a\\b\\tamsa.exe"),
              R"({"env":{"TAMSA":"C:/a/b/tamsa.exe","LIVE":"C:/a/b/tamsa.exe live"},"hooks":{}})");
    // Only backslashes change; the space and the quotes stay.
    EXPECT_EQ(race::forward_slash_path("C:\\a b\\\"q\"\\x"), "C:/a b/\"q\"/x");
}

TEST(IsolatedHome, HoldsOnlyTheTwoConfigurationFiles) {
    // Kept outside the inner scope, because the last check needs the path after the owner has been
    // destroyed.
    std::string path;
    {
        const platform::TempDir home = race::make_isolated_home();
        path = home.path();
        ASSERT_TRUE(fs::path(platform::u8path(path)).is_absolute());

        // Directory iteration has no fixed order; the set makes the comparison independent of it,
        // and generic_string gives forward slashes on every platform.
        std::set<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(platform::u8path(path)))
            entries.insert(fs::relative(entry.path(), platform::u8path(path)).generic_string());
        EXPECT_EQ(entries, (std::set<std::string>{".claude", ".claude/settings.json",
                                                  ".claude/LIVE_AGENT_IDS.json"}));

        const std::string claude = race::join_path(path, ".claude");
        EXPECT_EQ(read_file(race::join_path(claude, "settings.json")),
                  race::settings_text(race::tool_path()));
        EXPECT_EQ(read_file(race::join_path(claude, "LIVE_AGENT_IDS.json")),
                  R"({"ids":[],"last_used":""})");
    }
    EXPECT_FALSE(fs::exists(platform::u8path(path)));
}

TEST(IsolatedHome, IsRemovedWhenAnAbortUnwinds) {
    std::string path;
    try {
        const platform::TempDir home = race::make_isolated_home();
        path = home.path();
        // Leaves the scope by unwinding, as a failing test would, so the owner's destructor has to
        // do the removal.
        throw std::runtime_error("abort");
    } catch (const std::runtime_error&) {
    }
    // If making the home itself threw a runtime_error, the path would still be empty, and the
    // check below would pass without having tested anything.
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(platform::u8path(path)));
}

TEST(ToolEnvironment, PointsEveryVariableIntoTheHome) {
    const auto env = tamsa::home_env("H");
    // Fatal on mismatch, since the lines below index the vector.
    ASSERT_EQ(env.size(), 3u);
    EXPECT_EQ(env[0], (std::pair<std::string, std::string>{"HOME", "H"}));
    EXPECT_EQ(env[1], (std::pair<std::string, std::string>{"USERPROFILE", "H"}));
    EXPECT_EQ(env[2],
              (std::pair<std::string, std::string>{"VORN_HOME", race::join_path("H", ".vorn")}));
}

TEST(LaunchTool, ChildSeesTheHomeAndEverythingElseUnchanged) {
    // Both variables must be set before the launch: the child gets them from this process, not
    // from the launch's own pairs. The passthrough line in the expected output proves that adding
    // pairs does not wipe the inherited environment.
    const ScopedEnv mode("STANDIN_MODE", "echo_env");
    const ScopedEnv passthrough("STANDIN_PASSTHROUGH", "kept as it was");
    const platform::TempDir home = race::make_isolated_home();
    auto child = race::launch_tool(home.path(), {"poll", "agent", "listen"}, {});
    const platform::ChildOutput output = child.collect();
    EXPECT_EQ(output.exit_code, 0);
    EXPECT_EQ(output.out, "HOME=" + home.path() + "\nUSERPROFILE=" + home.path() +
                              "\nVORN_HOME=" + race::join_path(home.path(), ".vorn") +
                              "\nSTANDIN_PASSTHROUGH=kept as it was\n");
}

TEST(LaunchTool, ExtraPairsReplaceTheToolEnvironment) {
    const ScopedEnv mode("STANDIN_MODE", "echo_env");
    const platform::TempDir home = race::make_isolated_home();
    auto child =
        race::launch_tool(home.path(), {"poll", "agent", "listen"}, {{"HOME", "elsewhere"}});
    // HOME is in the launch twice, first with the home and then with `elsewhere`; the later one
    // has to win. The expected line is 15 characters long: 5 for `HOME=`, 9 for the value and 1
    // for the line ending. The rest of the output is left out of the comparison.
    EXPECT_EQ(child.collect().out.substr(0, 15), "HOME=elsewhere\n");
}

TEST(RunHookCheck, FeedsThePayloadAndTheSessionVariable) {
    // The record lives in a directory of its own, so it adds nothing to the isolated home, and its
    // owner outlasts the read below.
    const platform::TempDir scratch = platform::TempDir::create("hook_check_test");
    const std::string record = race::join_path(scratch.path(), "record.txt");
    const ScopedEnv mode("STANDIN_MODE", "hook_only");
    const ScopedEnv record_env("STANDIN_RECORD", record.c_str());
    const platform::TempDir home = race::make_isolated_home();

    const race::HookCheck hook = race::run_hook_check(home.path(), "abc");
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.output, "");
    // Searches instead of comparing the whole file, so other text in the record does not matter.
    // The one line covers both routes by which the id travels, standard input and the environment.
    EXPECT_NE(
        read_file(record).find("hook-check stdin={\"session_id\":\"abc\"} TAMSA_SESSION_ID=abc\n"),
        std::string::npos)
        << read_file(record);
}

TEST(RunHookCheck, ReturnsAnyExitCodeAndReplacesInvalidUtf8) {
    const ScopedEnv mode("STANDIN_MODE", "hook_odd");
    const platform::TempDir home = race::make_isolated_home();
    const race::HookCheck hook = race::run_hook_check(home.path(), "abc");
    EXPECT_EQ(hook.exit_code, 3);
    // EF BF BD is U+FFFD in UTF-8. The parenthesis after it must survive, so the replacement may
    // not swallow the valid byte that follows a bad one.
    EXPECT_EQ(hook.output, "odd \xEF\xBF\xBD( bytes\n");
}

} // namespace
