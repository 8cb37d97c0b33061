// The race executable's colours as a user meets them: redirected into a file or pipe, and on a
// real terminal (tmux) with TERM=xterm-256color.
#include "platform/process.h"
#include "platform/system.h"
#include "platform/temp_dir.h"
#include "runner/term/expand.h"
#include "runner/term/search.h"
#include "runner/term/terminfo.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

platform::ChildOutput run(const std::string& program, std::vector<std::string> args, EnvPairs env) {
    platform::ProcessLaunch launch = platform::piped_launch(program, std::move(args));
    launch.env = std::move(env);
    return platform::ChildProcess::start(launch).collect();
}

// Runs of the race executable whose colours do not depend on how soon the tool is up: a stand-in
// that delivers on both channels fails the test either way, and a filter that leaves no test
// passes without starting a tool.
platform::ChildOutput failing_race(EnvPairs env) {
    env.emplace_back("STANDIN_MODE", "both");
    return run(RACE_STANDIN, {"--color", "always"}, std::move(env));
}
// Unused where the Windows build skips the terminfo tests.
[[maybe_unused]] platform::ChildOutput race_without_tests(EnvPairs env) {
    return run(RACE_STANDIN, {"--color", "always", "no_test_has_this_name"}, std::move(env));
}

// Where the system keeps its compiled entries (Debian: /lib/terminfo for the common ones).
const std::vector<std::filesystem::path> system_terminfo = {"/etc/terminfo", "/lib/terminfo",
                                                            "/usr/share/terminfo"};

// Unused where the Windows build skips the terminfo tests.
[[maybe_unused]] std::string expand_string(const runner::term::TermInfo& entry, const char* name,
                                           std::vector<runner::term::Param> params) {
    runner::term::StaticVariables statics{};
    const std::string* format = entry.string(name);
    return format == nullptr ? "" : runner::term::expand(*format, params, statics);
}

TEST(ColourAlways, WritesNoEscapeBytesWithoutATerminfoEntry) {
    const auto out = failing_race(
        {{"TERM", "no-such-terminal"}, {"TERMINFO", ""}, {"TERMINFO_DIRS", ""}, {"MSYSCON", ""}});
    EXPECT_EQ(out.exit_code, 101) << out.out;
    EXPECT_EQ(out.out.find('\x1b'), std::string::npos) << out.out;
    EXPECT_NE(out.out.find(" ... FAILED\n"), std::string::npos) << out.out;
    EXPECT_NE(out.out.find("test result: FAILED. 0 passed"), std::string::npos) << out.out;
}

TEST(ColourAlways, WritesTheEntrysSequencesForXterm256Color) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows build reads no system terminfo database";
#else
    const auto file = runner::term::find_terminfo_file("xterm-256color", system_terminfo);
    ASSERT_TRUE(file.has_value());
    const auto entry = runner::term::read_terminfo_file(*file);
    const std::string green = expand_string(entry, "setaf", {2});
    const std::string red = expand_string(entry, "setaf", {1});
    const std::string reset = expand_string(entry, "sgr0", {});
    ASSERT_EQ(green, "\x1b[32m");
    ASSERT_EQ(red, "\x1b[31m");

    const auto failed = failing_race({{"TERM", "xterm-256color"}});
    EXPECT_EQ(failed.exit_code, 101) << failed.out;
    EXPECT_NE(failed.out.find(" ... " + red + "FAILED" + reset + "\n"), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("test result: " + red + "FAILED" + reset + ". 0 passed"),
              std::string::npos)
        << failed.out;
    const auto passed = race_without_tests({{"TERM", "xterm-256color"}});
    EXPECT_EQ(passed.exit_code, 0) << passed.out;
    EXPECT_NE(passed.out.find("test result: " + green + "ok" + reset + ". 0 passed"),
              std::string::npos)
        << passed.out;
#endif
}

// A terminal server of the test's own, on a socket in a directory of its own, killed when the
// test ends (the directory goes with it).
class Tmux {
public:
    Tmux()
        : m_dir(platform::TempDir::create("race_view")),
          m_socket((std::filesystem::path(m_dir.path()) / "tmux").string()) {}
    ~Tmux() { command({"kill-server"}); }

    platform::ChildOutput command(std::vector<std::string> args) {
        args.insert(args.begin(), {"-S", m_socket, "-f", "/dev/null"});
        return run("/usr/bin/tmux", std::move(args), {});
    }

private:
    platform::TempDir m_dir;
    std::string m_socket;
};

TEST(Tmux, ShowsTheResultWordsInGreen) {
#ifdef _WIN32
    GTEST_SKIP() << "tmux is a program of the Linux machine, not of the Windows build";
#else
    Tmux tmux;
    // The pane keeps the program's output on screen for the capture that follows.
    const std::string shown = std::string(RACE_REAL) + "; sleep 60";
    ASSERT_EQ(tmux.command({"new-session", "-d", "-x", "120", "-y", "20", "env",
                            "TERM=xterm-256color", "sh", "-c", shown})
                  .exit_code,
              0);
    std::string screen;
    for (int i = 0; i < 100 && screen.find("test result:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        screen = tmux.command({"capture-pane", "-p", "-e"}).out;
    }
    EXPECT_NE(screen.find("stream_and_hook_check_deliver_exactly_once ... \x1b[32mok"),
              std::string::npos)
        << screen;
    EXPECT_NE(screen.find("test result: \x1b[32mok\x1b[39m. 1 passed"), std::string::npos)
        << screen;
#endif
}

} // namespace
