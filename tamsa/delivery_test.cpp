/*
 * Runs deliver_pending, deliver_batch and deliver_claimed against a mailbox in a temporary data
 * home, with a lambda as the sink. Each test sends to the inbox, delivers, then checks the report,
 * the collected text and what is left in the inbox or the claim folder. No test passes a tracker,
 * so a printed message is forgotten at once.
 */
#include "tamsa/delivery.h"

#include "tamsa/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace tamsa {
namespace {

class DeliveryTest : public ::testing::Test {
protected:
    // The three members depend on each other in this order: the mailbox takes its paths from
    // m_home, and the lambda below uses m_mailbox. Destruction runs backwards, so m_home goes
    // last.
    testing::TempDataHome m_home;
    Mailbox m_mailbox{AgentPaths(m_home.data_home(), "bob")};
    ClaimFolder m_claims = [this] {
        m_mailbox.create();
        return m_mailbox.open_claim_folder("s1", ClaimOwner{"listener", 1, "", 2, "s1"});
    }();
};

TEST_F(DeliveryTest, HandsOverEachPendingMessageOnceInSendOrder) {
    m_mailbox.send("alice", "one\n");
    m_mailbox.send("carol", "two");
    std::string out;
    // Each message is rendered with a new delivery mark, so the marks are masked before the text
    // is compared with a fixed expectation.
    DeliveryReport report = deliver_pending(
        m_mailbox, m_claims, [&](std::string_view text) { out += testing::masked_marks(text); });
    EXPECT_EQ(report.delivered, 2u);
    EXPECT_EQ(out, testing::rendered("alice", "one\n") + testing::rendered("carol", "two"));
    EXPECT_TRUE(m_mailbox.pending().empty());
    EXPECT_TRUE(m_claims.claimed().empty());

    report = deliver_pending(m_mailbox, m_claims,
                             [&](std::string_view text) { out += testing::masked_marks(text); });
    EXPECT_EQ(report.delivered, 0u);
}

TEST_F(DeliveryTest, BatchTakesTheOldestAndSaysWhenItWasFull) {
    for (const char* body : {"1", "2", "3", "4", "5"}) {
        m_mailbox.send("alice", body);
    }
    auto shown = [](std::string digits) {
        std::string text;
        for (char digit : digits) {
            text += testing::rendered("alice", std::string(1, digit));
        }
        return text;
    };
    std::string out;
    auto sink = [&](std::string_view text) { out += testing::masked_marks(text); };
    // Five messages with a limit of 3: the first look lists 3, which reaches the limit, so
    // batch_full is set. The second lists the remaining 2 and finds nothing newer, so it is not.
    DeliveryReport first = deliver_batch(m_mailbox, m_claims, sink, 3);
    EXPECT_EQ(first.delivered, 3u);
    EXPECT_TRUE(first.batch_full);
    EXPECT_EQ(out, shown("123"));
    DeliveryReport second = deliver_batch(m_mailbox, m_claims, sink, 3);
    EXPECT_EQ(second.delivered, 2u);
    EXPECT_FALSE(second.batch_full);
    EXPECT_EQ(out, shown("12345"));
    EXPECT_TRUE(m_mailbox.pending().empty());
}

TEST_F(DeliveryTest, MessageTheSinkFailsOnGoesBackToTheInbox) {
    std::string first = m_mailbox.send("alice", "one");
    std::string second = m_mailbox.send("alice", "two");
    auto failing = [](std::string_view) { throw std::runtime_error("stdout closed"); };
    // The sink throws on "one"; hand_over gives that claim back and rethrows, which ends the loop
    // before "two" is claimed. Both names are therefore pending again, in their old order.
    EXPECT_THROW(deliver_pending(m_mailbox, m_claims, failing), std::runtime_error);
    EXPECT_EQ(m_mailbox.pending(), (std::vector<std::string>{first, second}));
    EXPECT_TRUE(m_claims.claimed().empty());
}

TEST_F(DeliveryTest, MalformedMessageIsReportedAndTheRestDelivered) {
    std::string bad = m_mailbox.send("alice", "one");
    m_mailbox.send("alice", "two");
    // Overwrites the file under its own name, so it still sorts first. The temporary stream closes
    // at the end of the statement, which puts the bytes in place before delivery reads them.
    std::ofstream(m_mailbox.paths().inbox / bad, std::ios::binary | std::ios::trunc) << "junk";
    std::string out;
    DeliveryReport report = deliver_pending(
        m_mailbox, m_claims, [&](std::string_view text) { out += testing::masked_marks(text); });
    EXPECT_EQ(report.delivered, 1u);
    EXPECT_EQ(report.rejected, std::vector<std::string>{bad});
    EXPECT_EQ(out, testing::rendered("alice", "two"));
}

TEST_F(DeliveryTest, DeliversWhatIsAlreadyClaimed) {
    std::string name = m_mailbox.send("alice", "claimed earlier\n");
    // Once claimed, the message is found through the claim folder alone, the way deliver_claimed
    // looks for it.
    ASSERT_TRUE(m_claims.claim(name));
    std::string out;
    DeliveryReport report = deliver_claimed(
        m_claims, [&](std::string_view text) { out += testing::masked_marks(text); });
    EXPECT_EQ(report.delivered, 1u);
    EXPECT_EQ(out, testing::rendered("alice", "claimed earlier\n"));
    EXPECT_TRUE(m_claims.close());
}

} // namespace
} // namespace tamsa
