#include "runner/select/shard.h"

#include "runner/core/kept_for_run_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace runner {
namespace {

// Gives the entries a body to point at; splitting does not run it.
TestReturn shard_pass() {
    return std::nullopt;
}

// Selected entries named "0", "1", ... in order; the names are held by the caller, the entries
// kept for the test program.
std::vector<SelectedTest> numbered_entries(const std::vector<std::string>& names) {
    std::vector<SelectedTest> tests;
    for (const std::string& name : names) {
        TestEntry entry{{}, StaticTest{&shard_pass}};
        entry.desc.name = TestName::borrowed(name);
        tests.push_back({&testing::kept_for_run(entry), false});
    }
    return tests;
}

std::vector<std::string> numbers_up_to(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t n = 0; n < count; ++n)
        names.push_back(std::to_string(n));
    return names;
}

std::string shard_names(const std::vector<SelectedTest>& tests) {
    std::string text;
    for (const SelectedTest& test : tests)
        text += (text.empty() ? "" : " ") + std::string(test.entry->desc.name.text());
    return text;
}

TEST(Shard, PositionsAreDealtRoundRobin) {
    // With the largest total there is, the modulo leaves a smaller position unchanged, so index
    // and position must be equal.
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    struct Case {
        Shard shard;
        std::size_t position;
        bool in;
    };
    // With a total of 3, position 4 gives 4 % 3 = 1 and belongs to index 1, while position 5 gives
    // 2 and does not.
    const Case cases[] = {
        {{0, 1}, 0, true},
        {{0, 1}, 7, true},
        {{0, 3}, 0, true},
        {{0, 3}, 1, false},
        {{0, 3}, 3, true},
        {{1, 3}, 1, true},
        {{1, 3}, 4, true},
        {{1, 3}, 5, false},
        {{2, 3}, 2, true},
        {{2, 3}, 8, true},
        {{2, 3}, 9, false},
        {{0, most}, 0, true},
        {{0, most}, most - 1, false},
        {{most - 1, most}, most - 1, true},
        {{5, most}, 4, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(in_shard(c.shard, c.position), c.in)
            << c.shard.index << "/" << c.shard.total << " at " << c.position;
    }
}

TEST(Shard, EachShardKeepsItsEntriesInOrder) {
    const std::vector<std::string> names = numbers_up_to(8);
    struct Case {
        std::optional<Shard> shard;
        std::string kept;
    };
    // Eight entries end at position 7, so index 8 of 9 stays empty.
    const Case cases[] = {
        {std::nullopt, "0 1 2 3 4 5 6 7"},
        {Shard{0, 1}, "0 1 2 3 4 5 6 7"},
        {Shard{0, 3}, "0 3 6"},
        {Shard{1, 3}, "1 4 7"},
        {Shard{2, 3}, "2 5"},
        {Shard{7, 8}, "7"},
        {Shard{8, 9}, ""},
        {Shard{5, std::numeric_limits<std::size_t>::max()}, "5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shard_names(shard_tests(c.shard, numbered_entries(names))), c.kept)
            << (c.shard ? std::to_string(c.shard->index) + "/" + std::to_string(c.shard->total)
                        : "no shard");
    }
}

// However many entries and shards, every entry lands in exactly one shard and the shards' sizes
// differ by at most one.
TEST(Shard, TheShardsTogetherHoldEveryEntryOnce) {
    for (std::size_t count = 0; count <= 12; ++count) {
        const std::vector<std::string> names = numbers_up_to(count);
        for (std::size_t total = 1; total <= 5; ++total) {
            std::vector<int> seen(count, 0);
            std::size_t smallest = count;
            std::size_t largest = 0;
            for (std::size_t index = 0; index < total; ++index) {
                const std::vector<SelectedTest> kept =
                    shard_tests(Shard{index, total}, numbered_entries(names));
                smallest = std::min(smallest, kept.size());
                largest = std::max(largest, kept.size());
                for (const SelectedTest& test : kept)
                    ++seen[std::stoul(std::string(test.entry->desc.name.text()))];
            }
            EXPECT_EQ(seen, std::vector<int>(count, 1)) << count << " entries, " << total;
            EXPECT_LE(largest - smallest, 1u) << count << " entries, " << total;
        }
    }
}

} // namespace
} // namespace runner
