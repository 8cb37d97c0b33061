#include "runner/select/select.h"

#include "runner/core/kept_for_run_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace runner {
namespace {

TestReturn passing_body() {
    return std::nullopt;
}

// Tests as the run flow hands them over: numbered, their entries as a static table holds them
// (named in the Fixed form, which the run aligns as it starts them), kept for the whole process.
std::vector<NumberedTest> numbered(const std::vector<std::string>& names) {
    std::vector<NumberedTest> tests;
    for (const std::string& name : names) {
        const TestEntry& entry = testing::kept_for_run(
            TestEntry{{TestName::borrowed(testing::kept_text(name))}, StaticTest{&passing_body}});
        tests.push_back({tests.size(), {&entry, false}});
    }
    return tests;
}

std::vector<std::string> names_of(const std::vector<NumberedTest>& tests) {
    std::vector<std::string> names;
    for (const NumberedTest& test : tests)
        names.emplace_back(test.test.entry->desc.name.text());
    return names;
}

// Builds fresh tests on each call, so two calls with the same names start from the same order.
std::vector<std::string> shuffled(std::uint64_t seed, const std::vector<std::string>& names) {
    auto tests = numbered(names);
    shuffle_tests(seed, tests);
    return names_of(tests);
}

const std::vector<std::string> greek = {"alpha", "beta", "gamma", "delta"};

TEST(ShuffleTests, WorkedExample) {
    // Pins exact orders, so a change to the hash, to what is fed into it or to the use of the
    // draws shows up here.
    EXPECT_EQ(shuffled(1, greek), (std::vector<std::string>{"alpha", "delta", "gamma", "beta"}));
    EXPECT_EQ(shuffled(0, greek), (std::vector<std::string>{"beta", "gamma", "alpha", "delta"}));
}

TEST(ShuffleTests, SameSeedSameOrder) {
    std::vector<std::string> many;
    for (int i = 0; i < 50; ++i)
        many.push_back("test_" + std::to_string(i));
    for (std::uint64_t seed : {0ull, 1ull, 12345ull, 0xffffffffffffffffull})
        EXPECT_EQ(shuffled(seed, many), shuffled(seed, many)) << "seed " << seed;
}

TEST(ShuffleTests, ASingleTestNeverMoves) {
    for (std::uint64_t seed : {0ull, 1ull, 2ull, 99ull, 0xdeadbeefull, 0xffffffffffffffffull}) {
        auto tests = numbered({"only"});
        shuffle_tests(seed, tests);
        ASSERT_EQ(tests.size(), 1u);
        EXPECT_EQ(tests[0].id, 0u);
        EXPECT_EQ(tests[0].test.entry->desc.name.text(), "only");
    }
    std::vector<NumberedTest> none;
    shuffle_tests(5, none);
    EXPECT_TRUE(none.empty());
}

TEST(ShuffleTests, IsAPermutationAndIdsTravelWithTheirEntries) {
    std::vector<std::string> names;
    for (int n = 0; n < 30; ++n) {
        auto tests = numbered(names);
        shuffle_tests(static_cast<std::uint64_t>(n) * 7919, tests);
        ASSERT_EQ(tests.size(), names.size());
        for (const NumberedTest& test : tests)
            EXPECT_EQ(test.test.entry->desc.name.text(), names[test.id]);
        auto sorted = names_of(tests);
        std::sort(sorted.begin(), sorted.end());
        auto expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        names.push_back("t" + std::to_string(n));
    }
}

TEST(ShuffleTests, OrderDependsOnTheSeed) {
    std::vector<std::string> many;
    for (int i = 0; i < 20; ++i)
        many.push_back("test_" + std::to_string(i));
    // 20! orders: two seeds agreeing would point at a seed that is ignored.
    EXPECT_NE(shuffled(1, many), shuffled(2, many));
}

} // namespace
} // namespace runner
