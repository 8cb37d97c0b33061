#include "tamsa/recovery.h"

#include "tamsa/message.h"
#include "tamsa/test_support.h"

#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace tamsa {
namespace {

namespace fs = std::filesystem;

using testing::ended_process_id;

// The members are initialised in the order of declaration, and that order matters: the mailbox
// needs the data home, and the start mark needs the process id.
class RecoveryTest : public ::testing::Test {
protected:
    RecoveryTest() { m_mailbox.create(); }

    // A claim folder of `owner` holding `count` messages that were sent and claimed.
    std::vector<std::string> claimed_by(const std::string& claimer, const ClaimOwner& owner,
                                        int count) {
        // The ClaimFolder object ends with this function, but the folder and its claimed messages
        // stay on disk, as they would after a crash.
        ClaimFolder folder = m_mailbox.open_claim_folder(claimer, owner);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            names.push_back(m_mailbox.send("alice", claimer + std::to_string(i)));
            EXPECT_TRUE(folder.claim(names.back()));
        }
        return names;
    }

    // Only the process id and start mark vary between the tests; the other values are fillers.
    static ClaimOwner owner(std::uint32_t pid, std::string mark) {
        return ClaimOwner{"listener", pid, std::move(mark), 1, "s"};
    }

    fs::path folder(const std::string& claimer) const { return m_mailbox.paths().claims / claimer; }

    testing::TempDataHome m_home;
    Mailbox m_mailbox{AgentPaths(m_home.data_home(), "bob")};
    const std::uint32_t m_self = platform::current_process_id();
    const std::string m_self_mark = platform::process_start_mark(m_self).value_or("");
};

// A message that its ended owner printed but could not remove (another process held it open) was
// marked done: recovery removes it with its mark and never hands it over again; a mark whose
// message is gone is removed too, and then the folder.
TEST_F(RecoveryTest, MessagesMarkedDoneAreRemovedNeverHandedOverAgain) {
    const std::vector<std::string> names =
        claimed_by("ended", owner(ended_process_id(TAMSA_EXE), ""), 3);
    std::ofstream(folder("ended") / done_mark_name(names[0])).flush();
    std::ofstream(folder("ended") /
                  done_mark_name("00000000000000000001-0000000001-0000000000000001.msg"))
        .flush();

    const RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_EQ(report.returned, 2u);
    EXPECT_EQ(report.folders_removed, 1u);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(m_mailbox.pending(), (std::vector<std::string>{names[1], names[2]}));
    EXPECT_FALSE(fs::exists(folder("ended")));
}

// An owner that closed while another process held a mark open removed its record and left the
// mark: a later recovery removes it (the folder itself goes once it is old, as any without a
// record).
TEST_F(RecoveryTest, AMarkLeftInAFolderWithoutItsRecordIsRemoved) {
    fs::create_directories(folder("closed"));
    const fs::path mark =
        folder("closed") / done_mark_name("00000000000000000001-0000000001-0000000000000001.msg");
    std::ofstream(mark).flush();

    const RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_TRUE(report.problems.empty());
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(fs::exists(folder("closed")));
}

TEST_F(RecoveryTest, ClaimsOfProcessesThatNoLongerRunGoBackUnderTheirNames) {
    struct Case {
        std::string claimer;
        ClaimOwner owner;
        bool recovered;
    };
    // With an empty start mark the process id alone decides, so "running-unmarked" counts as
    // running. "reused-id" has the same id but a mark that does not match, so its owner counts as
    // gone.
    const Case cases[] = {
        {"ended", owner(ended_process_id(TAMSA_EXE), ""), true},
        // The id now belongs to another process (this one): the start mark tells them apart.
        {"reused-id", owner(m_self, "an-earlier-process"), true},
        {"running", owner(m_self, m_self_mark), false},
        {"running-unmarked", owner(m_self, ""), false},
    };
    std::vector<std::string> expected_inbox;
    for (const Case& c : cases) {
        std::vector<std::string> names = claimed_by(c.claimer, c.owner, 2);
        if (c.recovered) {
            expected_inbox.insert(expected_inbox.end(), names.begin(), names.end());
        }
    }
    // pending() is compared as a whole list, so the names gathered folder by folder have to be put
    // in name order first.
    std::sort(expected_inbox.begin(), expected_inbox.end());

    RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    // Two of the four folders are recovered with two messages each: 4 returned, 2 removed.
    EXPECT_EQ(report.returned, 4u);
    EXPECT_EQ(report.folders_removed, 2u);
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(m_mailbox.pending(), expected_inbox);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(folder(c.claimer)), !c.recovered) << c.claimer;
    }

    // A second recovery finds nothing more to do.
    RecoveryReport again = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_EQ(again.returned, 0u);
    EXPECT_EQ(again.folders_removed, 0u);
}

TEST_F(RecoveryTest, OwnFolderIsLeftAloneWhateverItsRecordSays) {
    // The record names an ended process, so under any other claimer name this message would go
    // back to the inbox. Only the match with "mine" prevents it.
    std::vector<std::string> names = claimed_by("mine", owner(ended_process_id(TAMSA_EXE), ""), 1);
    RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_EQ(report.returned, 0u);
    EXPECT_TRUE(m_mailbox.pending().empty());
    EXPECT_TRUE(fs::exists(folder("mine") / names[0]));
}

TEST_F(RecoveryTest, FolderWithoutAReadableOwnerIsLeftAloneUnlessEmptyAndOld) {
    std::vector<std::string> garbled =
        claimed_by("garbled", owner(ended_process_id(TAMSA_EXE), ""), 1);
    // The record is cut off in the middle of its JSON, so it can be read but not decoded. The
    // "missing" folder below has no record at all; both must end the same way, with their messages
    // kept.
    std::ofstream(folder("garbled") / "owner.json", std::ios::trunc) << "{\"kind\":";
    std::vector<std::string> missing =
        claimed_by("missing", owner(ended_process_id(TAMSA_EXE), ""), 1);
    fs::remove(folder("missing") / "owner.json");
    // Being made right now: no record yet, and nothing claimed.
    fs::create_directory(folder("new"));
    // Its maker died long ago, before it could write the record. (The Windows C++ library cannot
    // set a folder's time; there the folder just looks new.)
    fs::create_directory(folder("abandoned"));
    // The error_code overload reports a refusal instead of throwing, and the expectations further
    // down depend on whether the ageing worked.
    std::error_code aging_error;
    fs::last_write_time(folder("abandoned"),
                        fs::file_time_type::clock::now() - std::chrono::hours(2), aging_error);
    const bool aged = !aging_error;

    RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_EQ(report.returned, 0u);
    // Only the two folders that hold messages are reported; the empty ones are either too new or
    // removed without a word.
    ASSERT_EQ(report.problems.size(), 2u);
    for (const std::string& problem : report.problems) {
        EXPECT_NE(problem.find("holds messages but no readable owner.json"), std::string::npos)
            << problem;
    }
    EXPECT_TRUE(fs::exists(folder("garbled") / garbled[0]));
    EXPECT_TRUE(fs::exists(folder("missing") / missing[0]));
    EXPECT_TRUE(fs::is_directory(folder("new")));
    // If the time could be set, the folder is gone and counted once; if not, it looks as new as
    // "new" and has to stay.
    EXPECT_EQ(fs::exists(folder("abandoned")), !aged);
    EXPECT_EQ(report.folders_removed, aged ? 1u : 0u);
    EXPECT_TRUE(m_mailbox.pending().empty());
}

TEST_F(RecoveryTest, NoClaimsFolderIsNothingToDo) {
    // The fixture's create() made the folder, so it is taken away again to reach the early return.
    fs::remove_all(m_mailbox.paths().claims);
    RecoveryReport report = recover_abandoned_claims(m_mailbox, "mine");
    EXPECT_EQ(report.returned, 0u);
    EXPECT_TRUE(report.problems.empty());
}

TEST_F(RecoveryTest, FilesThatKilledSendsLeftInStagingAreRemovedAfterAGracePeriod) {
    struct Case {
        const char* what;
        std::uint32_t sender;
        std::chrono::minutes age;
        bool removed;
    };
    const std::uint32_t ended = ended_process_id(TAMSA_EXE);
    const Case cases[] = {
        {"a killed send's, old", ended, std::chrono::minutes(11), true},
        {"a killed send's, fresh: its sender may run where this process cannot see it", ended,
         std::chrono::minutes(2), false},
        {"a live sender's, however slow", m_self, std::chrono::minutes(30), false},
        {"a live process's after an hour: the id went to another process", m_self,
         std::chrono::minutes(61), true},
    };
    const fs::path staging = m_mailbox.paths().staging;
    std::uint64_t stamp = 1000;
    for (const Case& c : cases) {
        const fs::path file = staging / message_file_name(++stamp, c.sender, 7);
        std::ofstream(file, std::ios::binary) << "{\"format\":1,\"sender\":\"alice\"";
        fs::last_write_time(file, fs::file_time_type::clock::now() - c.age);
    }
    const RecoveryReport report = recover_abandoned_claims(m_mailbox, "");
    stamp = 1000;
    std::size_t removed = 0;
    for (const Case& c : cases) {
        const fs::path file = staging / message_file_name(++stamp, c.sender, 7);
        EXPECT_EQ(!fs::exists(file), c.removed) << c.what;
        removed += c.removed ? 1 : 0;
    }
    EXPECT_EQ(report.staged_removed, removed);
    EXPECT_TRUE(report.problems.empty());
}

} // namespace
} // namespace tamsa
