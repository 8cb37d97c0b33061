// The JSON event stream of real runs: the fixture programs of fixtures/runner run with
// `--format json`, their lines compared with the expected files after normalising times,
// benchmark numbers, thread ids and source positions, and every line read by a JSON parser.

#include "runner/core/env_names.h"
#include "runner/report/machine_golden_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace runner {
namespace {

using golden::golden;
using golden::golden_path;
using golden::lines_of;
using golden::run_fixture;

std::string normalise_json(std::string text) {
    text = golden::normalise_panic_sites(std::move(text));
    text = golden::replace_all(text, R"("exec_time": [0-9.]+)", R"("exec_time": T)");
    // Only the benchmark that measures has numbers that vary; the one that measures nothing keeps
    // its zeros.
    text = golden::replace_all(
        text, R"(("name": "bench::adds", "median": )[0-9.]+(, "deviation": )[0-9.]+)", "$1N$2D");
    text = golden::replace_all(text, R"("mib_per_second": [0-9]+)", R"("mib_per_second": M)");
    text = golden::replace_all(text, R"("(start|end)_line": [0-9]+)", R"("$1_line": L)");
    text = golden::replace_all(text, R"("(start|end)_col": [0-9]+)", R"("$1_col": C)");
    return text;
}

// Each line is one flat JSON object that a parser reads whole.
void expect_parseable_lines(const std::string& out) {
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.find('\r'), std::string::npos);
    for (const std::string& line : lines_of(out)) {
        const auto value = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << line;
        EXPECT_TRUE(value.is_object()) << line;
        for (const auto& member : value.items())
            EXPECT_FALSE(member.value().is_structured()) << line;
    }
}

TEST(JsonGolden, RunOfEveryWayATestCanEnd) {
    const auto r = run_fixture(BASIC_FIXTURE, "json", {"--test-threads", "1"});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("basic_run.jsonl"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 101);
}

// On several threads the lines arrive in completion order, but they are the same lines.
TEST(JsonGolden, ManyThreadsWriteTheSameLines) {
    const auto r = run_fixture(BASIC_FIXTURE, "json", {});
    expect_parseable_lines(r.out);
    auto lines = lines_of(normalise_json(r.out));
    auto expected = lines_of(golden("basic_run.jsonl"));
    // Which failure carries the once-per-process backtrace note depends on the order.
    const std::string note = "note: run with `TESTRUN_BACKTRACE=1` environment variable to "
                             "display a backtrace\\n";
    for (auto* list : {&lines, &expected}) {
        for (std::string& line : *list) {
            if (const auto at = line.find(note); at != std::string::npos)
                line.erase(at, note.size());
        }
        std::sort(list->begin(), list->end());
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(r.status, 101);
}

TEST(JsonGolden, ShuffleSeedFollowsTheTestCount) {
    const auto r =
        run_fixture(BASIC_FIXTURE, "json", {"--test-threads", "1", "--shuffle-seed", "42"});
    expect_parseable_lines(r.out);
    const auto lines = lines_of(normalise_json(r.out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              R"({ "type": "suite", "event": "started", "test_count": 15, "shuffle_seed": 42 })");
    EXPECT_EQ(r.status, 101);
}

TEST(JsonGolden, Listing) {
    const auto r = run_fixture(BASIC_FIXTURE, "json", {"--list"});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("basic_list.jsonl"));
    EXPECT_EQ(r.status, 0);
}

TEST(JsonGolden, ListingOfNothing) {
    const auto r = run_fixture(BASIC_FIXTURE, "json", {"--list", "no such test"});
    EXPECT_EQ(r.out, "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
                     "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 0, "
                     "\"benchmarks\": 0, \"total\": 0, \"ignored\": 0 }\n");
    EXPECT_EQ(r.status, 0);
}

// A critical time of 0 ms puts every passing test over its limit; failures stay failures.
TEST(JsonGolden, TimeLimits) {
    const auto r = run_fixture(BASIC_FIXTURE, "json",
                               {"--test-threads", "1", "--ensure-time", "checks", "output"},
                               {{runner::env::time_unit, "0,0"}});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("basic_time_limits.jsonl"));
    EXPECT_EQ(r.status, 101);
}

TEST(JsonGolden, BenchmarksUnderBench) {
    const auto r = run_fixture(BENCH_FIXTURE, "json", {"--bench"});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("bench_bench.jsonl"));
    EXPECT_EQ(r.status, 101);
}

TEST(JsonGolden, BenchmarksUnderBenchWithTests) {
    const auto r = run_fixture(BENCH_FIXTURE, "json", {"--bench", "--test"});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("bench_bench_test.jsonl"));
    EXPECT_EQ(r.status, 101);
}

TEST(JsonGolden, BenchmarksRunAsTests) {
    const auto r = run_fixture(BENCH_FIXTURE, "json", {"--test-threads", "1"});
    expect_parseable_lines(r.out);
    EXPECT_GOLDEN(normalise_json(r.out), golden_path("bench_as_tests.jsonl"));
    EXPECT_EQ(r.status, 101);
}

} // namespace
} // namespace runner
