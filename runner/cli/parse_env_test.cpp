// The public parser against the real process environment and standard output.
#include "runner/cli/options.h"

#include "runner/testing/golden_support.h"

#include "runner/core/env_names.h"
#include "runner/core/panic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace runner {
namespace {

// Sets or removes one variable for the scope, then puts back what was there. (On Windows an empty
// value removes the variable, so these tests never set one.)
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        // The old value is copied before assign() runs, because changing the environment may
        // invalidate the pointer from getenv. The lookup uses m_name, as `name` has already been
        // moved from.
        if (const char* old = std::getenv(m_name.c_str()))
            m_old = old;
        assign(value);
    }
    // If the variable was not set before, m_old is empty and this removes it again.
    ~ScopedEnv() { assign(m_old); }
    // A copy would restore the variable a second time, possibly after someone else had changed it.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void assign(const std::optional<std::string>& value) {
#ifdef _WIN32
        _putenv_s(m_name.c_str(), value ? value->c_str() : "");
#else
        // The last argument of setenv, 1, makes it replace an existing value.
        if (value)
            setenv(m_name.c_str(), value->c_str(), 1);
        else
            unsetenv(m_name.c_str());
#endif
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

// Starts every test from an environment without the runner's variables.
class ParseWithEnvironment : public testing::Test {
protected:
    // These members are built before the test body and destroyed after it. A ScopedEnv inside a
    // test therefore saves "not set", goes back to that at the end of its scope, and only then
    // does the fixture restore what the developer's shell had.
    ScopedEnv m_bootstrap{env::bootstrap, std::nullopt};
    ScopedEnv m_nocapture{env::nocapture, std::nullopt};
    ScopedEnv m_shuffle{env::shuffle, std::nullopt};
    ScopedEnv m_seed{env::shuffle_seed, std::nullopt};
    ScopedEnv m_unit{env::time_unit, std::nullopt};
    ScopedEnv m_integration{env::time_integration, std::nullopt};
    ScopedEnv m_doc{env::time_doc, std::nullopt};
};

// What the runner's entry does with the outcome, reduced to the exit status.
[[noreturn]] void parse_like_the_entry(const std::vector<std::string>& args) {
    // Runs in the child process of a death test. _Exit ends it at once, without destructors or
    // exit handlers, so nothing of the test program runs on in the child.
    try {
        (void)parse_command_line(args);
    } catch (const Panic&) {
        std::_Exit(101);
    }
    // Reached on any ordinary outcome, a ParseError included. A case that fails to panic thus
    // exits with 0 and misses the expected 101.
    std::_Exit(0);
}

// A regular expression that matches `text` as written (the syntax of death-test matching differs
// by platform, but both take a backslash before a special character).
std::string literal_regex(std::string_view text) {
    std::string regex;
    for (char c : text) {
        // `number.` becomes `number\.`, so the full stop matches only itself.
        if (std::string_view("^$.*+?()[]{}|\\").find(c) != std::string_view::npos)
            regex += '\\';
        regex += c;
    }
    return regex;
}

TEST_F(ParseWithEnvironment, UnstableOptionsNeedTheBootstrapVariable) {
    const std::vector<std::string> args = {"p", "-Zunstable-options", "--format", "json"};
    // The fixture has removed the bootstrap variable, so `-Z` itself is refused here. The same
    // arguments are accepted below once the variable is set.
    EXPECT_TRUE(std::holds_alternative<ParseError>(parse_command_line(args)));

    ScopedEnv bootstrap(env::bootstrap, "1");
    const ParseOutcome outcome = parse_command_line(args);
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_EQ(std::get<RunOptions>(outcome).format, OutputFormat::Json);
}

TEST_F(ParseWithEnvironment, NoCaptureVariable) {
    // Any value but "0" switches it on, and no `-Z` is needed.
    ScopedEnv nocapture(env::nocapture, "yes");
    const ParseOutcome outcome = parse_command_line({"p"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_TRUE(std::get<RunOptions>(outcome).no_capture);
}

TEST_F(ParseWithEnvironment, ShuffleVariablesWhenUnlocked) {
    ScopedEnv bootstrap(env::bootstrap, "1");
    ScopedEnv shuffle(env::shuffle, "1");
    ScopedEnv seed(env::shuffle_seed, "99");
    // Without `-Z unstable-options` both variables would be ignored, whatever the bootstrap
    // variable says.
    const ParseOutcome outcome = parse_command_line({"p", "-Z", "unstable-options"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_TRUE(std::get<RunOptions>(outcome).shuffle);
    EXPECT_EQ(std::get<RunOptions>(outcome).shuffle_seed, 99u);
}

TEST_F(ParseWithEnvironment, HelpGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    // The program name appears in the usage line, so it has to match the one in the golden file,
    // which help_test.cpp compares with the same name.
    const ParseOutcome outcome = parse_command_line({"stream_hook_race", "--help"});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::holds_alternative<HelpShown>(outcome));
    EXPECT_GOLDEN(printed, HELP_GOLDEN);
}

TEST_F(ParseWithEnvironment, LogfileWarningGoesToStandardOutput) {
    testing::internal::CaptureStdout();
    const ParseOutcome outcome = parse_command_line({"p", "--logfile", "out.txt"});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_EQ(std::get<RunOptions>(outcome).logfile, "out.txt");
    // An exact comparison: nothing else is printed, and no line feed follows the text.
    EXPECT_EQ(printed, "warning: `--logfile` is deprecated");
}

// One malformed variable, the arguments that make the parser read it, and the message expected on
// standard error.
struct AbortCase {
    const char* variable;
    const char* value;
    std::vector<std::string> args;
    const char* message;
};

// The variable is read only if the arguments ask for it: the seed needs just the unlock, the time
// variables also need --report-time or --ensure-time. The last case has two valid numbers in the
// wrong order.
TEST_F(ParseWithEnvironment, MalformedVariablesEndTheProcess) {
    const AbortCase cases[] = {
        {env::shuffle_seed,
         "abc",
         {"p", "-Zunstable-options"},
         "TESTRUN_SHUFFLE_SEED is `abc`, should be a number."},
        {env::time_unit,
         "100",
         {"p", "-Zunstable-options", "--report-time"},
         "Duration variable TESTRUN_TIME_UNIT expected to have 2 numbers separated by comma, but "
         "got 100"},
        {env::time_integration,
         "x,1",
         {"p", "-Zunstable-options", "--ensure-time"},
         "Duration value in variable TESTRUN_TIME_INTEGRATION is expected to be a number, but got "
         "x"},
        {env::time_doc,
         "20,10",
         {"p", "-Zunstable-options", "--report-time"},
         "Test execution warn time should be less or equal to the critical time"},
    };
    // Without this `-Z` would return a ParseError before the variable under test is read, and the
    // child would exit with 0.
    ScopedEnv bootstrap(env::bootstrap, "1");
    for (const AbortCase& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
        // Set in the parent so that the child sees it, and undone at the end of each round so that
        // the next case meets only its own malformed variable.
        ScopedEnv variable(c.variable, c.value);
        // Passes only if the child exits with 101 and its standard error matches the message.
        EXPECT_EXIT(parse_like_the_entry(c.args), testing::ExitedWithCode(101),
                    literal_regex(c.message));
    }
}

// With neither `-Z` nor a time flag the parser does not look at these variables. If it did, the
// panic would leave parse_command_line and fail the test.
TEST_F(ParseWithEnvironment, MalformedVariablesNotReadDoNoHarm) {
    ScopedEnv seed(env::shuffle_seed, "abc");
    ScopedEnv unit(env::time_unit, "100");
    const ParseOutcome outcome = parse_command_line({"p"});
    ASSERT_TRUE(std::holds_alternative<RunOptions>(outcome));
    EXPECT_FALSE(std::get<RunOptions>(outcome).shuffle_seed);
}

} // namespace
} // namespace runner
