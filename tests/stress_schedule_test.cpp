// Schedules drawn from a seed and a round: the same pair gives the same schedule, and over a
// default run the schedules cover what the checker needs to see.
#include "tests/stress_schedule.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace stress {
namespace {

TEST(StressSchedule, SameSeedAndRoundGiveTheSameSchedule) {
    for (std::uint64_t round = 1; round <= 20; ++round) {
        const Schedule first = make_schedule(77, round);
        const Schedule again = make_schedule(77, round);
        EXPECT_EQ(describe(first), describe(again));
        ASSERT_EQ(first.messages.size(), again.messages.size());
        // The text of a schedule gives a body's length and kind, so the bytes drawn from its fill
        // are compared separately.
        for (std::size_t m = 0; m < first.messages.size(); ++m)
            EXPECT_EQ(body_of(first.messages[m]), body_of(again.messages[m]));
    }
    // Both pairs differ from (77, 1) in one number alone: a draw that ignored the round fails the
    // first line, one that ignored the seed fails the second.
    EXPECT_NE(describe(make_schedule(77, 1)), describe(make_schedule(77, 2)));
    EXPECT_NE(describe(make_schedule(77, 1)), describe(make_schedule(78, 1)));
}

TEST(StressSchedule, EveryMessageIsSentOnceAndEachSendersInOrder) {
    for (std::uint64_t round = 1; round <= 200; ++round) {
        const Schedule schedule = make_schedule(5, round);
        ASSERT_GE(schedule.messages.size(), 1u);
        ASSERT_LE(schedule.messages.size(), backlog_most);
        std::vector<int> sent(schedule.messages.size(), 0);
        std::map<std::size_t, std::size_t> next_of_family;
        for (const Step& step : schedule.steps) {
            if (step.kind != Step::Kind::Send)
                continue;
            for (const std::size_t m : step.messages) {
                ++sent[m];
                // A family not met before starts at 0, so its first message passes whatever its
                // index. After 3 and then 7 the bound is 7, and a 5 later in the same round fails.
                // An index sent twice in a row passes here and is caught by the count below.
                std::size_t& next = next_of_family[schedule.messages[m].family];
                EXPECT_GE(m, next) << "round " << round;
                next = m;
            }
        }
        for (std::size_t m = 0; m < sent.size(); ++m)
            EXPECT_EQ(sent[m], 1) << "round " << round << " message " << m;
        EXPECT_EQ(schedule.steps.front().kind, Step::Kind::Listen) << "round " << round;
    }
}

// Seed 11 fixes all 200 schedules, so the result is the same on each run. A change to how steps or
// lengths are drawn can still lose a rare case, and the totals at the end then show which.
TEST(StressSchedule, ADefaultRunHasEveryStepAndBodiesFromEmptyToTheLimit) {
    std::set<Step::Kind> kinds;
    std::set<Content> contents;
    // Starting at the largest value lets the first message replace it; a start at 0 would meet the
    // check for an empty body without one being drawn.
    std::size_t shortest = SIZE_MAX;
    std::size_t longest = 0;
    std::size_t most = 0;
    std::size_t backlogs = 0;
    bool held_stop = false;
    bool killed_stop = false;
    for (std::uint64_t round = 1; round <= 200; ++round) {
        const Schedule schedule = make_schedule(11, round);
        most = std::max(most, schedule.messages.size());
        backlogs += schedule.messages.size() >= backlog_least ? 1 : 0;
        for (const PlannedMessage& message : schedule.messages) {
            shortest = std::min(shortest, message.length);
            longest = std::max(longest, message.length);
            contents.insert(message.content);
            // Longer bodies are planned up to 1 MiB and judged by their length alone, which spares
            // the loop from building them.
            if (message.length <= 4096) {
                EXPECT_EQ(body_of(message).size(), message.length);
            }
        }
        for (const Step& step : schedule.steps) {
            kinds.insert(step.kind);
            // A Stop uses its count just when the listener is held, so a count above 0 marks that
            // case.
            held_stop = held_stop || (step.kind == Step::Kind::Stop && step.count > 0);
            killed_stop = killed_stop || (step.kind == Step::Kind::Stop && step.kill);
        }
    }
    // Step::Kind has 13 values. A new kind needs this number raised and has to turn up within
    // these rounds.
    EXPECT_EQ(kinds.size(), 13u);
    EXPECT_EQ(contents.size(), 3u);
    EXPECT_EQ(shortest, 0u);
    // Equality checks two things: the limit of 1,048,576 bytes is reached, and no message goes
    // past it.
    EXPECT_EQ(longest, std::size_t{1} << 20);
    EXPECT_GE(most, backlog_least);
    // Enough rounds past the listener's batch that each of their scenes shows in a default run.
    EXPECT_GE(backlogs, 6u);
    EXPECT_TRUE(held_stop);
    EXPECT_TRUE(killed_stop);
}

TEST(StressSchedule, BodiesHoldTheirKindOfBytes) {
    const std::string text = body_of({0, 5000, Content::Text, 9});
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::string crlf = body_of({0, 5000, Content::Crlf, 9});
    EXPECT_NE(crlf.find("\r\n"), std::string::npos);
    EXPECT_NE(crlf.back(), '\n');
    const std::string binary = body_of({0, 5000, Content::Binary, 9});
    // The search is for a char: as a string literal, a lone NUL would read as empty text and be
    // found in any body. The byte 0xff below occurs nowhere in valid UTF-8.
    EXPECT_NE(binary.find('\0'), std::string::npos);
    EXPECT_NE(binary.find('\xff'), std::string::npos);
}

TEST(StressSchedule, SenderNamesCarryTheFamilyAndTheMessage) {
    Schedule schedule;
    schedule.messages.resize(12);
    // Index 11 has two digits and comes out as 011, while message 0 keeps the default family 0.
    schedule.messages[11].family = 3;
    EXPECT_EQ(sender_name(schedule, 11), "s3-011");
    EXPECT_EQ(sender_name(schedule, 0), "s0-000");
}

} // namespace
} // namespace stress
