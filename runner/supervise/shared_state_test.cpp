#include "runner/supervise/shared_state.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace runner::supervise {
namespace {

using Records = std::vector<std::pair<TestId, std::string>>;

Records drained(SharedState& state) {
    Records records;
    state.drain([&](TestId id, std::string_view bytes) { records.emplace_back(id, bytes); });
    return records;
}

// The run's side and the worker's, each with its own mapping of the memory.
struct Sides {
    SharedState run = SharedState::create(3);
    SharedState worker = SharedState::open(run.name());
};

TEST(SharedStateTest, TheRunSeesTheWorkersRunningTestsAndOutputAsTheyAreStored) {
    Sides sides;
    EXPECT_EQ(sides.worker.slot_count(), 3u);
    EXPECT_TRUE(sides.run.running().empty());
    sides.worker.set_running(0, 7);
    sides.worker.set_running(2, 0); // test id 0 is a test like any other
    EXPECT_EQ(sides.run.running(), (std::vector<TestId>{7, 0}));
    sides.worker.set_running(0, std::nullopt);
    EXPECT_EQ(sides.run.running(), (std::vector<TestId>{0}));

    EXPECT_EQ(sides.worker.append(7, "first\n"), 6u);
    EXPECT_EQ(sides.worker.append(0, std::string("nul\0byte", 8)), 8u);
    EXPECT_EQ(drained(sides.run), (Records{{7, "first\n"}, {0, std::string("nul\0byte", 8)}}));
    EXPECT_TRUE(drained(sides.run).empty());
}

// Records wrap around the ring's end; a full ring takes nothing until it is drained.
TEST(SharedStateTest, AFullRingTakesNoMoreUntilDrainedAndRecordsWrapWhole) {
    Sides sides;
    const std::string piece(100'000, 'x');
    std::size_t stored = 0;
    std::size_t records = 0;
    while (const std::size_t n = sides.worker.append(1, piece)) {
        stored += n;
        ++records;
    }
    EXPECT_GE(stored + 12 * (records + 1), SharedState::ring_capacity);
    EXPECT_EQ(sides.worker.unread_bytes(), stored + 12 * records);
    EXPECT_EQ(sides.worker.append(1, "more"), 0u);
    std::size_t taken = 0;
    for (const auto& [id, bytes] : drained(sides.run))
        taken += bytes.size();
    EXPECT_EQ(taken, stored);
    EXPECT_EQ(sides.worker.unread_bytes(), 0u);

    // A record that starts past the middle and ends past the ring's end, back at its start.
    const std::string first(SharedState::ring_capacity / 2 + 1000, 'f');
    EXPECT_EQ(sides.worker.append(3, first), first.size());
    EXPECT_EQ(drained(sides.run), (Records{{3, first}}));
    std::string wrapped;
    for (std::size_t i = 0; i < SharedState::ring_capacity / 2; ++i)
        wrapped += static_cast<char>('a' + i % 26);
    EXPECT_EQ(sides.worker.append(2, wrapped), wrapped.size());
    EXPECT_EQ(drained(sides.run), (Records{{2, wrapped}}));
}

} // namespace
} // namespace runner::supervise
