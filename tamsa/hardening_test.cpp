// The built tamsa under faults and bad input: a second listener, a stop for nobody, a data home it
// cannot write, a crowded inbox, claims left by the dead, files it must keep private.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/claim_owner.h"
#include "tamsa/data_home.h"
#include "tamsa/limits.h"
#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/quote.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::ended_process_id;
using testing::Listener;
using testing::parse_output;
using testing::ParsedOutput;
using testing::publish_idle_session;
using testing::rendered;
using testing::RunResult;
using testing::ToolHome;

// --setup creates the mailbox on the first start; later starts on the same mailbox can leave it
// out.
const std::vector<std::string> setup_fast = {"--setup", "--pulse-interval", "10"};

// The id goes in without escaping, so callers must pass one that needs none in JSON.
std::string payload_for(const std::string& session_id) {
    return "{\"session_id\":\"" + session_id + "\"}";
}

// Message files anywhere under `dir`.
std::size_t messages_under(const fs::path& dir) {
    // Files are recognized by name alone, whichever folder they are in. A count of 0 therefore
    // means that nothing is left in the inbox, in a claim folder or in rejected.
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        count += is_message_file_name(platform::path_text(entry.path().filename())) ? 1 : 0;
    }
    return count;
}

TEST(Hardening, SecondListenerForARunningAgentIsRefused) {
    ToolHome home;
    Listener first(home, "bob", setup_fast);
    // Waiting for the published session settles which listener is first; without it the second
    // process could win the start.
    const std::string session = home.wait_for_session("bob");

    Listener second(home, "bob", setup_fast);
    EXPECT_EQ(second.wait_for_exit(), 1);
    EXPECT_EQ(second.output(), "");
    EXPECT_EQ(second.error_output(), "tamsa: agent bob already has a listener (pid " +
                                         std::to_string(first.pid()) + ", session " + session +
                                         "); `tamsa stop bob` ends it\n");

    // The first one still owns the agent and delivers.
    EXPECT_EQ(read_session_info(AgentPaths(home.data_home(), "bob"))->session_id, session);
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "still the first\n").exit_code, 0);
    EXPECT_TRUE(first.wait_for_output(rendered("alice", "still the first\n")));
    EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    EXPECT_EQ(first.wait_for_exit(), 0);
}

TEST(Hardening, ListenerStartedRightAfterAStopTakesOver) {
    ToolHome home;
    Listener first(home, "bob", setup_fast);
    const std::string first_session = home.wait_for_session("bob");
    ASSERT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    // No wait for the first to end: the new one waits for it instead of refusing.
    Listener second(home, "bob", {"--pulse-interval", "10"});
    EXPECT_EQ(first.wait_for_exit(), 0);

    AgentPaths paths(home.data_home(), "bob");
    const std::optional<SessionInfo> info = testing::wait_for_session_info(paths, first_session);
    ASSERT_TRUE(info);
    // The pid ties the published session to the second process, so the message sent next is known
    // to have a new owner.
    EXPECT_EQ(info->pid, second.pid());
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "to the second\n").exit_code, 0);
    EXPECT_TRUE(second.wait_for_output(rendered("alice", "to the second\n")));
    EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    EXPECT_EQ(second.wait_for_exit(), 0);
    // The first listener must print nothing, since the only message was sent after the second had
    // published its session.
    EXPECT_EQ(first.output(), "");
    EXPECT_EQ(second.error_output(), "");
}

TEST(Hardening, StopForAnAgentThatIsNotRunningFailsClearly) {
    ToolHome home;
    // At this point bob has no mailbox at all, yet the answer is the same as for a mailbox whose
    // listener was stopped.
    RunResult nobody = home.run({"stop", "bob"});
    EXPECT_EQ(nobody.exit_code, 1);
    EXPECT_EQ(nobody.err, "tamsa: agent bob has no listener\n");

    // Set up and stopped: no session left.
    {
        Listener listener(home, "bob", setup_fast);
        home.wait_for_session("bob");
        ASSERT_EQ(home.run({"stop", "bob"}).exit_code, 0);
        ASSERT_EQ(listener.wait_for_exit(), 0);
    }
    RunResult stopped = home.run({"stop", "bob"});
    EXPECT_EQ(stopped.exit_code, 1);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.err, "tamsa: agent bob has no listener\n");

    // Killed: its session is still published, but nobody would ever read a stop request.
    AgentPaths paths(home.data_home(), "bob");
    // Kept outside the block because the expected error text needs both values after the listener
    // object is gone.
    std::uint32_t killed_pid = 0;
    std::string killed_session;
    {
        Listener listener(home, "bob", {"--pulse-interval", "10"});
        killed_session = home.wait_for_session("bob");
        killed_pid = listener.pid();
        listener.kill();
    }
    RunResult killed = home.run({"stop", "bob"});
    EXPECT_EQ(killed.exit_code, 1);
    EXPECT_EQ(killed.err, "tamsa: agent bob has no running listener: pid " +
                              std::to_string(killed_pid) + " ended without withdrawing session " +
                              killed_session + "\n");
    // The refused stop must not leave a request behind for the dead session.
    EXPECT_FALSE(stop_requested(paths, killed_session));

    // Messages sent meanwhile wait, and the next listener replaces the stale session.
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "while nobody listened\n").exit_code, 0);
    Listener next(home, "bob", {"--pulse-interval", "10"});
    EXPECT_TRUE(next.wait_for_output(rendered("alice", "while nobody listened\n")));
    // The wait for output comes first, so by now the new listener is running and the session found
    // must be its own, not the one the killed process left.
    EXPECT_NE(home.wait_for_session("bob"), killed_session);
    EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    EXPECT_EQ(next.wait_for_exit(), 0);
}

TEST(Hardening, DataHomeThatCannotHoldTheFoldersFailsClearlyAndLosesNothing) {
    ToolHome home;
    // A file where the agents' folder belongs: no process, whatever its privileges, can create
    // folders in it.
    fs::create_directories(home.data_home());
    std::ofstream(home.data_home() / "tamsary") << "not a folder";

    // One line that names the folder and the fix, from every command.
    const std::string problem = "unsafe folder " +
                                json_quoted(platform::path_text(home.data_home() / "tamsary")) +
                                ": it is not a folder; remove it\n";
    RunResult listen = home.run({"poll", "bob", "listen", "--setup"});
    EXPECT_EQ(listen.exit_code, 1);
    EXPECT_EQ(listen.out, "");
    EXPECT_EQ(listen.err, "tamsa: " + problem);

    RunResult send = home.run({"send", "bob", "alice"}, "hello\n");
    EXPECT_EQ(send.exit_code, 1);
    EXPECT_EQ(send.err, "tamsa: " + problem);

    RunResult hook = home.run({"hook-check"}, payload_for("abc"));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.out, "");
    EXPECT_EQ(hook.err, "tamsa: hook-check: " + problem);
}

// Takes write permission away from a folder for as long as it lives.
class ReadOnly {
public:
    explicit ReadOnly(fs::path dir) : m_dir(std::move(dir)) {
        // Read and execute still let the owner list the folder and open its files, but creating,
        // renaming or removing entries fails. A waiting message can thus be seen but not moved out
        // by a claim.
        fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    }
    // A copy would give write permission back when it is destroyed, while the other object still
    // counts on the folder being read-only.
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    // Permission must come back before the temporary home is cleared away. The error_code overload
    // keeps a failure from throwing out of the destructor.
    ~ReadOnly() {
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, ignored);
    }

    // Whether the folder really refuses new entries: a privileged user (root) may write anyway.
    bool refuses_writes() const {
        std::error_code error;
        const fs::path probe = m_dir / "probe";
        std::ofstream file(probe);
        // The attempt itself is the test, since permission bits do not bind root. If the file
        // opens, it is removed again so that the probe leaves no trace in the mailbox.
        if (!file) {
            return true;
        }
        file.close();
        fs::remove(probe, error);
        return false;
    }

private:
    fs::path m_dir;
};

TEST(Hardening, ReadOnlyMailboxFailsClearlyAndLosesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps writers out through access lists, not permission bits";
#endif
    ToolHome home;
    AgentPaths paths(home.data_home(), "bob");
    Mailbox mailbox(paths);
    // Everything that has to write, the session and the waiting message, comes before the folders
    // are locked.
    const std::string session_id = publish_idle_session(home, "bob");
    const std::string waiting = mailbox.send("alice", "wait for me\n");

    // The guards are declared after home and so destroyed before it, also when the test leaves
    // early through the skip below. The folders are writable again by the time home is destroyed.
    ReadOnly inbox(paths.inbox);
    ReadOnly staging(paths.staging);
    ReadOnly claims(paths.claims);
    // Probing one folder is enough: all three belong to the same user and have the same permission
    // bits.
    if (!inbox.refuses_writes()) {
        GTEST_SKIP() << "this user may write to read-only folders (running as root?); the "
                        "unwritable data home test covers the failure paths";
    }
    RunResult send = home.run({"send", "bob", "alice"}, "refused\n");
    EXPECT_EQ(send.exit_code, 1);
    // The error names the staging folder, which shows that send fails before anything reaches the
    // inbox. Only the start is compared, as the rest of the line varies.
    EXPECT_TRUE(send.err.starts_with("tamsa: create " + platform::path_text(paths.staging)))
        << send.err;

    RunResult hook = home.run({"hook-check"}, payload_for(session_id));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.out, "");
    EXPECT_TRUE(hook.err.starts_with("tamsa: hook-check: ")) << hook.err;
    EXPECT_EQ(std::count(hook.err.begin(), hook.err.end(), '\n'), 1) << hook.err;
    // The failed hook run must leave the message pending under its original name, so that a later
    // run can still deliver it.
    EXPECT_EQ(mailbox.pending(), std::vector<std::string>{waiting});
}

TEST(Hardening, ClaimsOfAKilledHookCheckAreHandedOverByTheNextOne) {
    ToolHome home;
    AgentPaths paths(home.data_home(), "bob");
    Mailbox mailbox(paths);
    const std::string session_id = publish_idle_session(home, "bob");

    // What a hook-check killed between its claim and its print leaves behind.
    ClaimOwner dead{"hook-check", ended_process_id(TAMSA_EXE), "", 1, session_id};
    ClaimFolder folder = mailbox.open_claim_folder("hook-0123456789abcdef", dead);
    ASSERT_TRUE(folder.claim(mailbox.send("alice", "claimed by the dead\n")));
    mailbox.send("carol", "never claimed\n");

    RunResult hook = home.run({"hook-check"}, payload_for(session_id));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "");
    // The recovered message comes out first because it was sent before carol's; having been
    // claimed in between does not cost it its place.
    EXPECT_EQ(hook.out,
              rendered("alice", "claimed by the dead\n") + rendered("carol", "never claimed\n"));
    EXPECT_FALSE(fs::exists(folder.dir()));
    // Zero message files in the whole agent folder means that neither message was copied, left
    // claimed or set aside.
    EXPECT_EQ(messages_under(paths.dir), 0u);
}

TEST(Hardening, FullInboxOfTenThousandIsDeliveredOnceInOrder) {
    constexpr int count = 10'000;
    for (const bool by_listener : {true, false}) {
        SCOPED_TRACE(by_listener ? "listener" : "hook-check");
        ToolHome home;
        AgentPaths paths(home.data_home(), "bob");
        // The session is published before the inbox is filled, and nothing is consuming yet, so
        // all messages are waiting when delivery starts.
        const std::string session_id = publish_idle_session(home, "bob");
        // Written straight into the inbox: `send` would flush each one, which only costs time.
        for (int i = 0; i < count; ++i) {
            // The first argument rises with i and sets the send order. It runs from 1000 to 10999,
            // so the order must also hold where the numbers go from four to five digits.
            const std::string name = message_file_name(1000 + i, 1, 0);
            std::ofstream(paths.inbox / name, std::ios::binary)
                << encode_message(Message{"alice", 1000u + i, "FULL_" + std::to_string(i) + "\n"});
        }

        std::string out;
        if (by_listener) {
            Listener listener(home, "bob", {"--pulse-interval", "10"});
            // Messages come out in order, so once FULL_9999 has been seen the other 9,999 should
            // be out as well; the parsing below checks that.
            ASSERT_TRUE(listener.wait_for_output("FULL_" + std::to_string(count - 1) + "\n"));
            EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
            EXPECT_EQ(listener.wait_for_exit(), 0);
            EXPECT_EQ(listener.error_output(), "");
            out = listener.output();
        } else {
            // A single run has to empty the inbox, since deliver_pending repeats its batches until
            // nothing is pending.
            RunResult hook = home.run({"hook-check"}, payload_for(session_id));
            EXPECT_EQ(hook.exit_code, 0);
            EXPECT_EQ(hook.err, "");
            out = hook.out;
        }
        ParsedOutput parsed = parse_output(out);
        EXPECT_FALSE(parsed.malformed);
        EXPECT_EQ(parsed.cut, "");
        // An assertion and not an expectation, because the loop below indexes up to count. The
        // loop asserts as well, so that one shifted message does not report thousands of
        // mismatches.
        ASSERT_EQ(parsed.messages.size(), static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(parsed.messages[i].body, "FULL_" + std::to_string(i) + "\n");
        }
        EXPECT_EQ(messages_under(paths.dir), 0u);
    }
}

TEST(Hardening, OversizedFilesAreRefusedWithoutBeingReadWhole) {
    ToolHome home;
    AgentPaths paths(home.data_home(), "bob");
    Mailbox mailbox(paths);
    mailbox.create();
    // An info.json beyond its limit names no session.
    std::ofstream(paths.info_json) << "{\"agent\":\"bob\",\"session_id\":\"s1\",\"pad\":\""
                                   << std::string(limits::max_record_file_size, 'x') << "\"}";
    RunResult stop = home.run({"stop", "bob"});
    EXPECT_EQ(stop.exit_code, 1);
    EXPECT_EQ(stop.err, "tamsa: agent bob has no listener\n");
    RunResult hook = home.run({"hook-check"}, payload_for("s1"));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "tamsa: hook-check: no listening agent has session \"s1\"\n");

    // A message file beyond the largest message is set aside, not printed.
    SessionInfo session;
    // A session of normal size takes the place of the oversized record, so that hook-check can
    // find bob again.
    session.agent = "bob";
    session.session_id = "s2";
    publish_session_info(paths, session);
    const std::string name = message_file_name(1, 1, 1);
    // Written directly into the inbox, with a body one byte over the limit. Its low number makes
    // it the oldest message, so the delivery of the next one also shows that it does not block the
    // queue.
    std::ofstream(paths.inbox / name, std::ios::binary)
        << encode_message(Message{"alice", 1, std::string(limits::max_body_size + 1, 'x')});
    const std::string fine = mailbox.send("alice", "fine\n");
    hook = home.run({"hook-check"}, payload_for("s2"));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.out, rendered("alice", "fine\n"));
    EXPECT_EQ(hook.err, "tamsa: hook-check: set aside 1 malformed message(s) in the agent's "
                        "rejected folder\n");
    // The file keeps its name in rejected, where it can still be inspected.
    EXPECT_TRUE(fs::exists(paths.rejected / name));
}

TEST(Hardening, DataHomeAndMessagesArePrivateToTheUser) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps the data home private through its inherited access list";
#endif
    ToolHome home;
    Listener listener(home, "bob", setup_fast);
    home.wait_for_session("bob");
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "private\n").exit_code, 0);
    ASSERT_TRUE(listener.wait_for_output(rendered("alice", "private\n")));
    ASSERT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    ASSERT_EQ(listener.wait_for_exit(), 0);
    // Left waiting, so that a message file is there to look at.
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "waiting\n").exit_code, 0);

    std::size_t files = 0;
    EXPECT_EQ(fs::status(home.data_home()).permissions(), fs::perms::owner_all);
    for (const auto& entry : fs::recursive_directory_iterator(home.data_home())) {
        const fs::perms perms = entry.symlink_status().permissions();
        if (entry.is_directory()) {
            EXPECT_EQ(perms, fs::perms::owner_all) << entry.path();
        } else {
            ++files;
            EXPECT_EQ(perms, fs::perms::owner_read | fs::perms::owner_write) << entry.path();
        }
    }
    EXPECT_EQ(files, 3u); // the two locks and the waiting message
}

} // namespace
} // namespace tamsa
