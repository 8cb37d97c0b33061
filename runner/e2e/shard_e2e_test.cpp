// Sharding seen as a build or test system uses it: the same fixture program run once per shard with
// TEST_TOTAL_SHARDS and TEST_SHARD_INDEX (or the GTEST_ pair), whose runs together must run every
// test exactly once, whatever the order; listings are never split; bad values end the program
// with one error line.

#include "runner/testing/golden_support.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

namespace {

using runner::golden::Env;
using runner::golden::ProgramRun;
using runner::golden::run_program;

constexpr std::size_t shard_count = 3;

const Env unlocked = {{"TESTRUN_BOOTSTRAP", "1"}};

// run_program sets the TEST_ pair to a shard of one, which would hide the GTEST_ pair or half a
// pair. This run sets only `env` and inherits the rest of the caller's environment, where a plain
// test run sets no TEST_ sharding variable.
ProgramRun run_inheriting(const char* program, std::vector<std::string> args, const Env& env) {
    platform::ProcessLaunch launch = platform::piped_launch(program, std::move(args));
    launch.env = env;
    platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    return {std::move(output.out), std::move(output.err), output.exit_code};
}

Env with(Env env, const Env& more) {
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

Env shard_env(const char* total_name, const char* index_name, std::size_t index) {
    return {{total_name, std::to_string(shard_count)}, {index_name, std::to_string(index)}};
}

// The first group of `pattern` in each line of `out` that it matches, in order.
std::vector<std::string> names_in(const std::string& out, const std::regex& pattern) {
    std::vector<std::string> names;
    for (const std::string& line : runner::golden::lines_of(out)) {
        std::smatch m;
        if (std::regex_match(line, m, pattern))
            names.push_back(m[1]);
    }
    return names;
}

// The names of the listed entries, in listing order ("name: test" lines).
std::vector<std::string> listed_names(const std::string& out) {
    static const std::regex entry(R"(^(.+): (test|benchmark)$)");
    return names_in(out, entry);
}

// The names of the reported tests, in report order ("test name ... result" lines; a benchmark's
// name is padded, a should-panic test's marked).
std::vector<std::string> reported_names(const std::string& out) {
    static const std::regex result(R"(^test (\S+)(?: - should panic)? *\.\.\. .*$)");
    return names_in(out, result);
}

std::string header_of(std::size_t count) {
    return "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
}

std::string filtered_text(std::size_t count) {
    return "; " + std::to_string(count) + " filtered out; ";
}

struct ShardedRun {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    Env env;
    bool gtest_pair = false;
};

TEST(RunnerShardE2eTest, TheShardsTogetherRunEveryTestExactlyOnce) {
    const std::vector<ShardedRun> runs = {
        {"table order", BASIC_FIXTURE, {}, {}},
        {"the GTEST_ pair", BASIC_FIXTURE, {}, {}, true},
        // Each shard draws a seed of its own from the clock.
        {"shuffled", PARALLEL_FIXTURE, {"-Z", "unstable-options", "--shuffle"}, unlocked},
        {"a filter, a seed, one thread",
         PARALLEL_FIXTURE,
         {"-Z", "unstable-options", "--shuffle-seed", "7", "--test-threads", "1", "test_0",
          "test_2"},
         unlocked},
        {"benchmarks", BENCH_FIXTURE, {"--bench"}, {}},
    };
    for (const ShardedRun& r : runs) {
        SCOPED_TRACE(r.what);
        const ProgramRun whole = run_program(r.program, {"--list"}, r.env);
        ASSERT_EQ(whole.status, 0) << whole.err;
        const std::size_t table_size = listed_names(whole.out).size();
        const ProgramRun unsharded = run_program(r.program, r.args, r.env);
        std::vector<std::string> expected = reported_names(unsharded.out);
        ASSERT_GE(expected.size(), shard_count) << unsharded.out;

        std::vector<std::string> together;
        for (std::size_t index = 0; index < shard_count; ++index) {
            const ProgramRun shard =
                r.gtest_pair
                    ? run_inheriting(
                          r.program, r.args,
                          with(r.env, shard_env("GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX", index)))
                    : run_program(
                          r.program, r.args,
                          with(r.env, shard_env("TEST_TOTAL_SHARDS", "TEST_SHARD_INDEX", index)));
            const std::vector<std::string> names = reported_names(shard.out);
            EXPECT_EQ(shard.out.rfind(header_of(names.size()), 0), 0u) << shard.out;
            EXPECT_NE(shard.out.find(filtered_text(table_size - names.size())), std::string::npos)
                << shard.out;
            together.insert(together.end(), names.begin(), names.end());
        }
        std::sort(expected.begin(), expected.end());
        std::sort(together.begin(), together.end());
        EXPECT_EQ(together, expected);
    }
}

// A shard takes every third entry of the selected list in table order and then shuffles its own
// part: the seed changes the order but not the set, and the same seed gives the same order again.
TEST(RunnerShardE2eTest, AShardHoldsEveryThirdSelectedEntryInTheOrderOfItsSeed) {
    const auto shard_order = [](const char* seed) {
        const ProgramRun r = run_program(
            PARALLEL_FIXTURE,
            {"-Z", "unstable-options", "--shuffle-seed", seed, "--test-threads", "1", "test_1"},
            with(unlocked, {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "1"}}));
        EXPECT_EQ(r.out.rfind("\nrunning 3 tests (shuffle seed: " + std::string(seed) + ")\n", 0),
                  0u)
            << r.out;
        EXPECT_NE(r.out.find(filtered_text(45)), std::string::npos) << r.out;
        return reported_names(r.out);
    };
    // Selected: test_10 to test_19; this shard's positions among them are 1, 4 and 7.
    const std::vector<std::string> shard = {"parallel::test_11", "parallel::test_14",
                                            "parallel::test_17"};
    const std::vector<std::string> order = shard_order("7");
    EXPECT_EQ(shard_order("7"), order);
    for (std::vector<std::string> names : {order, shard_order("8"), shard_order("9")}) {
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, shard);
    }
}

// CTest discovery reads the listing in a sharded environment too: it must see every test.
TEST(RunnerShardE2eTest, ListingsAreNeverSplit) {
    const platform::TempDir dir = platform::TempDir::create("runner_shard_e2e");
    const std::string status = platform::path_text(platform::u8path(dir.path()) / "status");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--list"},
          std::vector<std::string>{"-Z", "unstable-options", "--list", "--format", "json"}}) {
        const ProgramRun whole = run_program(BASIC_FIXTURE, args, unlocked);
        const ProgramRun sharded =
            run_program(BASIC_FIXTURE, args,
                        with(unlocked, {{"TEST_TOTAL_SHARDS", "3"},
                                        {"TEST_SHARD_INDEX", "2"},
                                        {"TEST_SHARD_STATUS_FILE", status}}));
        EXPECT_EQ(sharded.out, whole.out) << args.back();
        EXPECT_EQ(sharded.err, "");
        EXPECT_EQ(sharded.status, 0);
        // A listing did not take a shard, so it does not say it did.
        EXPECT_EQ(platform::file_type(status), platform::FileType::NotFound);
    }
}

TEST(RunnerShardE2eTest, ARunCreatesTheStatusFileAndKeepsAnExistingOne) {
    const platform::TempDir dir = platform::TempDir::create("runner_shard_e2e");
    const std::string created = platform::path_text(platform::u8path(dir.path()) / "created");
    const std::string kept = platform::path_text(platform::u8path(dir.path()) / "kept");
    platform::write_file(kept, "written before\n");
    const Env shard = {{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "0"}};
    for (const Env& env : {with(shard, {{"TEST_SHARD_STATUS_FILE", created}}),
                           with(shard, {{"TEST_SHARD_STATUS_FILE", kept}})}) {
        const ProgramRun r = run_program(BASIC_FIXTURE, {"--exact", "checks::passes"}, env);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_EQ(platform::read_file(created, 100), "");
    EXPECT_EQ(platform::read_file(kept, 100), "written before\n");
}

TEST(RunnerShardE2eTest, AStatusFileThatCannotBeCreatedEndsTheRun) {
    const platform::TempDir dir = platform::TempDir::create("runner_shard_e2e");
    const std::string status =
        platform::path_text(platform::u8path(dir.path()) / "missing" / "status");
    const ProgramRun r = run_program(BASIC_FIXTURE, {"--exact", "checks::passes"},
                                     {{"TEST_TOTAL_SHARDS", "3"},
                                      {"TEST_SHARD_INDEX", "0"},
                                      {"TEST_SHARD_STATUS_FILE", status}});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: io error when listing tests: { context: \"create shard status "
                          "file\", kind: no_such_file_or_directory, code: ",
                          0),
              0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.status, 101);
}

TEST(RunnerShardE2eTest, BadValuesEndTheProgramWithOneErrorLine) {
    struct Case {
        Env env;
        std::string err;
    };
    // run_program sets a shard of one, so every case names both variables of its pair.
    const std::vector<Case> cases = {
        {{{"TEST_TOTAL_SHARDS", "three"}, {"TEST_SHARD_INDEX", "0"}},
         "error: TEST_TOTAL_SHARDS is `three`, should be a positive integer.\n"},
        {{{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
         "error: TEST_TOTAL_SHARDS is `0`, should be a positive integer.\n"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "-1"}},
         "error: TEST_SHARD_INDEX is `-1`, should be a non-negative integer.\n"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"TEST_SHARD_INDEX", "3"}},
         "error: TEST_SHARD_INDEX is `3`, should be less than TEST_TOTAL_SHARDS (`3`).\n"},
    };
    for (const Case& c : cases) {
        for (const char* mode : {"--exact", "--list"}) {
            const ProgramRun r = run_program(BASIC_FIXTURE, {mode, "checks::passes"}, c.env);
            EXPECT_EQ(r.out, "") << mode;
            EXPECT_EQ(r.err, c.err) << mode;
            EXPECT_EQ(r.status, 101) << mode;
        }
    }
}

TEST(RunnerShardE2eTest, HalfAPairEndsTheProgramWithOneErrorLine) {
    struct Case {
        Env env;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{{"TEST_SHARD_INDEX", "1"}},
         "error: TEST_SHARD_INDEX is `1` but TEST_TOTAL_SHARDS is not set; set both or neither.\n"},
        {{{"TEST_TOTAL_SHARDS", "3"}, {"GTEST_TOTAL_SHARDS", "3"}, {"GTEST_SHARD_INDEX", "0"}},
         "error: TEST_TOTAL_SHARDS is `3` but TEST_SHARD_INDEX is not set; set both or "
         "neither.\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_inheriting(BASIC_FIXTURE, {"--exact", "checks::passes"}, c.env);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 101);
    }
}

} // namespace
