/*
 * Checks mailboxes and claim folders against real directories in a temporary data home, looking
 * both at what the calls return and at what they leave on disk. Most tests create the mailbox,
 * send a message, open a claim folder and claim the message by the name that send() returned, then
 * follow one way out of the folder. Rival claimers are two claim folders used in turn within one
 * process, so the outcome of a race is tested in a fixed order, without threads.
 */
#include "tamsa/mailbox.h"

#include "tamsa/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tamsa {
namespace {

namespace fs = std::filesystem;

class MailboxTest : public ::testing::Test {
protected:
    // Must stay declared before m_mailbox, whose initializer asks it for the data home; members
    // are initialized in order of declaration.
    testing::TempDataHome m_home;
    Mailbox m_mailbox{AgentPaths(m_home.data_home(), "bob")};

    // The claimer's name serves as the folder name and as the last field of the owner record. The
    // other fields are fixed values, since no test here reads them back.
    ClaimFolder claim_folder(const std::string& claimer) {
        return m_mailbox.open_claim_folder(claimer, ClaimOwner{"listener", 1, "", 2, claimer});
    }
};

// Counts entries of whatever name, unlike pending(), so a leftover that is not a message file
// would show as well.
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST_F(MailboxTest, CreatesPrivateFoldersOnlyWhenAsked) {
    EXPECT_FALSE(m_mailbox.exists());
    // Building the fixture and asking exists() must not create anything; the data home appears
    // only with create().
    EXPECT_FALSE(fs::exists(m_home.data_home()));
    m_mailbox.create();
    EXPECT_TRUE(m_mailbox.exists());
    m_mailbox.create(); // again: nothing to do, no error
    const AgentPaths& paths = m_mailbox.paths();
    EXPECT_EQ(paths.dir, m_home.data_home() / "tamsary" / "bob");
    for (const fs::path& dir : {m_home.data_home(), m_home.data_home() / "tamsary", paths.dir,
                                paths.inbox, paths.staging, paths.claims}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
#ifndef _WIN32
        // The comparison is for equality, so a single permission bit for group or others fails the
        // test.
        EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all) << dir;
#endif
    }
}

TEST_F(MailboxTest, SendStoresThePrivateMessageInTheInboxOnly) {
    m_mailbox.create();
    // The length is given because a plain literal would end at the zero byte: 4 for body, 1 for
    // the zero, 5 for bytes and 2 for the line end make 12. The zero and the line end must come
    // back unchanged below.
    std::string name = m_mailbox.send("alice", std::string("body\0bytes\r\n", 12));
    EXPECT_TRUE(is_message_file_name(name));
    EXPECT_EQ(m_mailbox.pending(), std::vector<std::string>{name});
    // An empty staging folder shows that the file was moved into the inbox and not copied.
    EXPECT_EQ(entries_in(m_mailbox.paths().staging), 0u);
#ifndef _WIN32
    EXPECT_EQ(fs::status(m_mailbox.paths().inbox / name).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    ClaimFolder claims = claim_folder("s1");
    ASSERT_TRUE(claims.claim(name));
    ClaimedMessage claimed = claims.read(name);
    ASSERT_EQ(claimed.state, ClaimedMessage::State::Readable);
    EXPECT_EQ(claimed.message.sender, "alice");
    EXPECT_EQ(claimed.message.body, std::string("body\0bytes\r\n", 12));
}

TEST_F(MailboxTest, SendWithoutMailboxFailsAndLeavesNothing) {
    // send() does not set up a mailbox: with no staging folder its first write fails, before there
    // is a file to clean up.
    EXPECT_THROW(m_mailbox.send("alice", "hi"), std::system_error);
    EXPECT_FALSE(fs::exists(m_home.data_home()));
}

TEST_F(MailboxTest, PendingListsMessagesOldestFirstAndIgnoresStrangers) {
    m_mailbox.create();
    std::vector<std::string> sent;
    for (int i = 0; i < 5; ++i) {
        sent.push_back(m_mailbox.send("alice", std::to_string(i)));
    }
    // The temporary stream is closed at the end of this statement, so the stranger is on disk
    // before the inbox is listed.
    std::ofstream(m_mailbox.paths().inbox / "notes.txt") << "not a message";
    EXPECT_EQ(m_mailbox.pending(), sent);
}

TEST_F(MailboxTest, PendingWithALimitListsTheOldestOnly) {
    m_mailbox.create();
    std::vector<std::string> sent;
    for (int i = 0; i < 7; ++i) {
        sent.push_back(m_mailbox.send("alice", std::to_string(i)));
    }
    // Covers the early return for 0, limits below the 7 messages sent, an exact fit, and a limit
    // beyond them, where min() caps the expected list at 7.
    for (std::size_t limit : {0u, 1u, 3u, 7u, 50u}) {
        std::vector<std::string> oldest(
            sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(std::min(limit, sent.size())));
        EXPECT_EQ(m_mailbox.pending(limit), oldest) << limit;
    }
}

TEST_F(MailboxTest, OnlyOneClaimOfAMessageWins) {
    m_mailbox.create();
    std::string name = m_mailbox.send("alice", "once");
    ClaimFolder first = claim_folder("first");
    ClaimFolder second = claim_folder("second");
    EXPECT_TRUE(first.claim(name));
    EXPECT_FALSE(second.claim(name));
    // Even the winner gets false the second time: claim() tells whether this call moved the
    // message, not whether the folder holds it.
    EXPECT_FALSE(first.claim(name));
    EXPECT_EQ(first.claimed(), std::vector<std::string>{name});
    EXPECT_TRUE(second.claimed().empty());
    EXPECT_TRUE(m_mailbox.pending().empty());
}

TEST_F(MailboxTest, ClaimedMessageMovedOnByAnotherClaimerReadsAsGone) {
    m_mailbox.create();
    std::string name = m_mailbox.send("alice", "x");
    ClaimFolder first = claim_folder("first");
    ClaimFolder second = claim_folder("second");
    ASSERT_TRUE(first.claim(name));
    // What a concurrent Windows move that opened the file before our claim does after it.
    fs::rename(first.dir() / name, second.dir() / name);
    // first won its claim and still knows the name, so a true from claim() does not promise that
    // read() will find the message.
    EXPECT_EQ(first.read(name).state, ClaimedMessage::State::Gone);
    EXPECT_EQ(second.read(name).state, ClaimedMessage::State::Readable);
}

TEST_F(MailboxTest, GivenBackMessageIsPendingAgainUnderItsName) {
    m_mailbox.create();
    std::string name = m_mailbox.send("alice", "later");
    ClaimFolder claims = claim_folder("s1");
    ASSERT_TRUE(claims.claim(name));
    claims.give_back(name);
    // The same name must return, since the name decides the message's place among the pending
    // ones.
    EXPECT_EQ(m_mailbox.pending(), std::vector<std::string>{name});
    EXPECT_TRUE(claims.claimed().empty());
}

TEST_F(MailboxTest, ClaimFolderRecordsItsOwnerAndIsRemovedOnlyWhenEmpty) {
    m_mailbox.create();
    std::string name = m_mailbox.send("alice", "x");
    ClaimFolder claims = claim_folder("s1");
    EXPECT_EQ(claims.dir(), m_mailbox.paths().claims / "s1");
    EXPECT_TRUE(fs::exists(claims.dir() / "owner.json"));
    ASSERT_TRUE(claims.claim(name));
    // The refused close must leave the message where it is. Once forget() has removed it, the
    // owner record alone does not keep the folder open.
    EXPECT_FALSE(claims.close());
    EXPECT_TRUE(fs::exists(claims.dir() / name));
    claims.forget(name);
    EXPECT_TRUE(claims.close());
    EXPECT_FALSE(fs::exists(claims.dir()));
}

// A delivery that fails part-way still closes its folder where it can: an empty one goes, one
// holding a claimed message stays for recovery, and the failure itself passes on.
TEST_F(MailboxTest, CloseAfterClosesAlsoWhenTheWorkFails) {
    m_mailbox.create();
    const ClaimFolder empty = claim_folder("s1");
    EXPECT_THROW(empty.close_after([] { throw std::runtime_error("delivery failed"); }),
                 std::runtime_error);
    // The exception reached the caller, and the folder was closed on its way.
    EXPECT_FALSE(fs::exists(empty.dir()));

    const ClaimFolder holding = claim_folder("s2");
    const std::string name = m_mailbox.send("alice", "x");
    const auto claim_then_fail = [&] {
        // A failed ASSERT_TRUE returns from the lambda, which must therefore return void. The
        // throw is then skipped, and the EXPECT_THROW below fails as well.
        ASSERT_TRUE(holding.claim(name));
        throw std::runtime_error("delivery failed");
    };
    EXPECT_THROW(holding.close_after(claim_then_fail), std::runtime_error);
    EXPECT_TRUE(fs::exists(holding.dir() / name));

    bool worked = false;
    // The folder kept after the failure is still usable: forgetting its message inside the work
    // leaves it empty, so the close that follows removes it.
    holding.close_after([&] {
        holding.forget(name);
        worked = true;
    });
    EXPECT_TRUE(worked);
    EXPECT_FALSE(fs::exists(holding.dir()));
}

TEST_F(MailboxTest, MalformedClaimedMessageIsSetAside) {
    m_mailbox.create();
    std::string name = m_mailbox.send("alice", "x");
    // The content is overwritten under a valid message name. Listing and claiming go by the name
    // alone, so the damage first shows in read().
    std::ofstream(m_mailbox.paths().inbox / name, std::ios::binary | std::ios::trunc) << "garbage";
    ClaimFolder claims = claim_folder("s1");
    ASSERT_TRUE(claims.claim(name));
    EXPECT_EQ(claims.read(name).state, ClaimedMessage::State::Malformed);
    claims.reject(name);
    EXPECT_TRUE(fs::exists(m_mailbox.paths().rejected / name));
    // Rejecting moved the message out, so the folder counts as empty and can be closed.
    EXPECT_TRUE(claims.close());
}

} // namespace
} // namespace tamsa
