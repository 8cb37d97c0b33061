// The pretty and terse reports as a user sees them: the runner's fixture programs run with command
// lines and environments, their standard output compared with the texts in testdata/console.
// Thread ids, source lines and columns, run times and measured benchmark numbers are normalised;
// the escape character shows as "\e".

#include "runner/testing/golden_support.h"

#include "platform/temp_dir.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using runner::golden::Env;
using runner::golden::replace_all;

struct GoldenCase {
    const char* name; // the test's name and, with ".txt", its expected text unless `golden` is set
    const char* program;
    std::vector<std::string> args;
    Env env;
    int status;
    const char* golden = nullptr;
};

// "{tmp}" in a variable's value stands for a fresh empty directory.
constexpr const char* kTemp = "{tmp}";

// No terminfo entry can be found, so the runner falls back to its built-in mintty entry: red is
// written "\e[31m", a reset "\e[0m".
Env mintty_colours() {
    return {{"TERM", "testrun-no-such-terminal"},
            {"TERMINFO", kTemp},
            {"TERMINFO_DIRS", kTemp},
            {"MSYSCON", "mintty.exe"}};
}

Env with(Env env, const Env& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

const Env kUnlock = {{runner::env::bootstrap, "1"}};

std::string normalise(std::string text) {
    text = runner::golden::normalise_panic_sites(std::move(text));
    text = replace_all(text, R"(finished in [0-9]+\.[0-9]{2}s)", "finished in T.TTs");
    text = replace_all(text, R"( <[0-9]+\.[0-9]{3}s>)", " <T.TTTs>");
    // Only a measured benchmark's numbers vary; one that never measured shows fixed zeros.
    text = replace_all(text, R"(bench: +[0-9,.]+ ns/iter \(\+/- [0-9,.]+\) = [0-9]+ MB/s)",
                       "bench: N ns/iter (+/- D) = M MB/s");
    text = replace_all(text, "\x1b", R"(\e)");
    return text;
}

std::string golden_path(const std::string& name) {
    return std::string(CONSOLE_TESTDATA) + "/" + name;
}

class ConsoleGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ConsoleGolden, MatchesTheExpectedText) {
    const GoldenCase& c = GetParam();
    const platform::TempDir temp = platform::TempDir::create("console_golden");

    Env env;
    for (auto [name, value] : c.env) {
        env.emplace_back(name, value == kTemp ? temp.path() : value);
    }
    const auto output = runner::golden::run_program(c.program, c.args, env);

    EXPECT_GOLDEN(normalise(output.out),
                  golden_path(c.golden ? c.golden : std::string(c.name) + ".txt"));
    EXPECT_EQ(output.out.find('\r'), std::string::npos);
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.status, c.status);
}

const std::vector<std::string> kTime = {"--report-time", "-Z", "unstable-options"};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ConsoleGolden,
    ::testing::Values(
        // Ignored results, failures and dots on rows closed by progress notes.
        GoldenCase{"terse_run", BASIC_FIXTURE, {"--test-threads", "1", "-q"}, {}, 101},
        // The one ignored test of a run has its message repeated after the summary.
        GoldenCase{"terse_single_ignored",
                   BASIC_FIXTURE,
                   {"-q", "--exact", "long::runs_past_the_warning"},
                   {},
                   0},
        GoldenCase{"pretty_list", BASIC_FIXTURE, {"--list"}, {}, 0},
        // A JUnit listing takes the pretty form.
        GoldenCase{"junit_list",
                   BASIC_FIXTURE,
                   {"--list", "--format", "junit", "-Z", "unstable-options"},
                   kUnlock,
                   0,
                   "pretty_list.txt"},
        GoldenCase{"terse_list", BASIC_FIXTURE, {"--list", "-q"}, {}, 0},
        GoldenCase{"list_nothing", BASIC_FIXTURE, {"--list", "no such test"}, {}, 0},
        GoldenCase{"bench_list", BENCH_FIXTURE, {"--list"}, {}, 0},
        // Benchmark names filled to the longest benchmark name, whether the name is written when
        // the benchmark starts (one thread) or at its result (several).
        GoldenCase{"bench_pretty", BENCH_FIXTURE, {"--bench"}, {}, 101},
        GoldenCase{"bench_pretty_one_thread",
                   BENCH_FIXTURE,
                   {"--bench", "--test-threads", "1"},
                   {},
                   101,
                   "bench_pretty.txt"},
        GoldenCase{"bench_terse", BENCH_FIXTURE, {"--bench", "-q"}, {}, 101},
        GoldenCase{"bench_terse_one_thread",
                   BENCH_FIXTURE,
                   {"--bench", "-q", "--test-threads", "1"},
                   {},
                   101},
        GoldenCase{"report_time", BASIC_FIXTURE,
                   std::vector<std::string>{"--test-threads", "1", "checks::", "ignored::"} + kTime,
                   kUnlock, 101},
        // Every time of a unit test is critical: red suffixes; ignored tests have no time.
        GoldenCase{"colour_critical", BASIC_FIXTURE,
                   std::vector<std::string>{"--test-threads", "1", "--color", "always",
                                            "checks::", "ignored::"} +
                       kTime,
                   with(with(mintty_colours(), kUnlock), {{runner::env::time_unit, "0,0"}}), 101},
        // Every time is a warning: yellow; the line is written whole with several threads.
        GoldenCase{
            "colour_warn", BASIC_FIXTURE,
            std::vector<std::string>{"--color", "always", "--exact", "checks::passes"} + kTime,
            with(with(mintty_colours(), kUnlock), {{runner::env::time_unit, "0,3600000"}}), 0},
        // Colour is wanted but standard output is not a console: no escapes.
        GoldenCase{"colour_auto_redirected",
                   BASIC_FIXTURE,
                   {"--exact", "checks::passes"},
                   mintty_colours(),
                   0},
        GoldenCase{"colour_terse",
                   BASIC_FIXTURE,
                   {"--test-threads", "1", "--color", "always", "-q", "checks::", "ignored::"},
                   mintty_colours(),
                   101}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

} // namespace
