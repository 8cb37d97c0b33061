/*
 * Covers the record that a listening session publishes about itself, from its JSON text to its
 * file in the agent's folder. The plain tests take a record through encode and decode and check
 * which ids and names decode refuses. The fixture tests publish, read, retract and look up records
 * in a temporary data home whose mailbox already exists. Throughout, a missing or unreadable
 * record has to come back as an empty result and not as an exception, so a throw fails these tests
 * too.
 */
#include "tamsa/session_info.h"

#include "tamsa/mailbox.h"
#include "tamsa/test_support.h"

#include "platform/process_info.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Fixed values let the tests compare exact text. process_start keeps its default, so a test that
// needs the mark fills it in itself.
SessionInfo sample_session(std::string agent, std::string session_id) {
    SessionInfo info;
    info.agent = std::move(agent);
    info.session_id = std::move(session_id);
    info.pid = 4242;
    info.started_at_ns = 1765843205123000000ULL;
    info.pulse_interval = 10ms;
    return info;
}

TEST(SessionInfo, SessionIdsAreFreshHex) {
    std::string a = new_session_id();
    std::string b = new_session_id();
    EXPECT_EQ(a.size(), 32u);
    // npos means no character lies outside the set, so upper-case hex digits would fail here as
    // well.
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

// Looks at the JSON itself first and only then at the decoded struct, since a field misnamed alike
// in encode and decode would survive a round trip unseen.
TEST(SessionInfo, RecordShowsWhatAUserWantsToSee) {
    nlohmann::json record =
        nlohmann::json::parse(encode_session_info(sample_session("bob", "ab12")));
    EXPECT_EQ(record["agent"], "bob");
    EXPECT_EQ(record["session_id"], "ab12");
    EXPECT_EQ(record["pid"], 4242);
    // 1765843205 s is 20438 whole days of 86400 s after 1970-01-01, plus 5 s; the remaining
    // 123000000 ns show as .123.
    EXPECT_EQ(record["started_at"], "2025-12-16T00:00:05.123Z");
    // The count is far above 2^53, about 9.0e15, past which a double no longer holds every
    // integer. It has to stay an integer in the JSON to come back unchanged.
    EXPECT_EQ(record["started_at_ns"], 1765843205123000000ULL);
    EXPECT_EQ(record["pulse_interval_ms"], 10);

    std::optional<SessionInfo> read =
        decode_session_info(encode_session_info(sample_session("bob", "ab12")));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->agent, "bob");
    EXPECT_EQ(read->session_id, "ab12");
    EXPECT_EQ(read->pid, 4242u);
    EXPECT_EQ(read->started_at_ns, 1765843205123000000ULL);
    EXPECT_EQ(read->pulse_interval, 10ms);
}

TEST(SessionInfo, RefusesRecordsWithoutStringIds) {
    // In order: empty text, no JSON, JSON that is no object, each id missing in turn, and each id
    // given as a number. A number must be refused and not turned into text.
    for (const char* text :
         {"", "nope", "[]", "{\"agent\":\"bob\"}", "{\"session_id\":\"x\"}",
          "{\"agent\":\"bob\",\"session_id\":7}", "{\"agent\":1,\"session_id\":\"x\"}"}) {
        EXPECT_FALSE(decode_session_info(text)) << text;
    }
}

// m_home is declared before m_paths because the path is built from it. Both have their
// initializers run before the constructor's body, which can therefore create the mailbox through
// m_paths.
class PublishedSession : public ::testing::Test {
protected:
    PublishedSession() { Mailbox(m_paths).create(); }
    testing::TempDataHome m_home;
    AgentPaths m_paths{m_home.data_home(), "bob"};
};

TEST_F(PublishedSession, PublishReplacesTheRecordAtomically) {
    // The mailbox alone is no session: its folder exists here, but no record does.
    EXPECT_FALSE(read_session_info(m_paths));
    publish_session_info(m_paths, sample_session("bob", "first"));
    publish_session_info(m_paths, sample_session("bob", "second"));
    std::optional<SessionInfo> read = read_session_info(m_paths);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->session_id, "second");
    // Nothing but the record is left of the two publications.
    for (const fs::directory_entry& entry : fs::directory_iterator(m_paths.dir)) {
        // Folders are let through because creating the mailbox makes some. Any other file, such as
        // a temporary one from either publication, fails the check.
        EXPECT_TRUE(entry.is_directory() || entry.path() == m_paths.info_json) << entry.path();
    }
#ifndef _WIN32
    // Compared as a whole and not bit by bit, so a single bit for group or others fails it: the
    // mode has to be exactly 0600.
    EXPECT_EQ(fs::status(m_paths.info_json).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
#endif
}

// A reader holds the record open for a moment; on Windows that keeps it from being replaced, and
// one reader after another (hook-checks, stop, whoever waits for the listener) can keep it busy
// for a while. A new listener's publication outlasts them.
TEST_F(PublishedSession, PublishingOutlastsReadersThatHoldTheRecord) {
    publish_session_info(m_paths, sample_session("bob", "first"));
    // Held as a reader that does not share deletion holds it: the C library's streams.
    std::ifstream held(m_paths.info_json, std::ios::binary);
    ASSERT_TRUE(held.is_open());
    // From here until join() only this thread touches `held`, so the stream needs no lock. Where
    // the open file blocks replacement, the publication below has to keep trying for about 600 ms.
    std::thread reader([&held] {
        std::this_thread::sleep_for(600ms);
        held.close();
    });
    // The macro catches an exception, so the test always goes on to join(). Leaving the scope with
    // the thread still joinable would end the whole program through std::terminate.
    EXPECT_NO_THROW(publish_session_info(m_paths, sample_session("bob", "second")));
    reader.join();
    std::optional<SessionInfo> read = read_session_info(m_paths);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->session_id, "second");
}

TEST_F(PublishedSession, RetractRemovesOnlyItsOwnRecord) {
    publish_session_info(m_paths, sample_session("bob", "newer"));
    // Stands for an old listener that cleans up late: its id no longer matches the record, so the
    // newer session has to stay published.
    retract_session_info(m_paths, "older");
    EXPECT_TRUE(read_session_info(m_paths));
    retract_session_info(m_paths, "newer");
    EXPECT_FALSE(read_session_info(m_paths));
    // Retracting once more, with no record left, has to pass quietly.
    EXPECT_NO_THROW(retract_session_info(m_paths, "newer"));
}

TEST_F(PublishedSession, FindsTheAgentOfASession) {
    AgentPaths carol(m_home.data_home(), "carol");
    Mailbox(carol).create();
    publish_session_info(m_paths, sample_session("bob", "s-bob"));
    publish_session_info(carol, sample_session("carol", "s-carol"));
    // A plain file among the agents' folders and a folder without info.json: the search has to
    // step over both and still find the sessions beside them. The temporary stream closes at the
    // end of the statement, so the file is complete before the search.
    std::ofstream(m_home.data_home() / "tamsary" / "stray-file") << "x";
    fs::create_directories(m_home.data_home() / "tamsary" / "no-record");

    EXPECT_EQ(find_agent_of_session(m_home.data_home(), "s-bob"), "bob");
    EXPECT_EQ(find_agent_of_session(m_home.data_home(), "s-carol"), "carol");
    EXPECT_EQ(find_agent_of_session(m_home.data_home(), "s-dave"), std::nullopt);
    // A data home that does not exist gives the same answer as an unknown session.
    EXPECT_EQ(find_agent_of_session(m_home.root() / "nowhere", "s-bob"), std::nullopt);
}

TEST(SessionInfo, RefusesNamesAndIdsThatCannotBePartsOfFileNames) {
    struct Case {
        std::string agent;
        std::string session_id;
    };
    // The first six cases pair a good agent with a bad id, the last three a bad agent with a good
    // id, so each refusal has one cause. NUL is a device name on Windows but is refused on every
    // platform.
    const Case cases[] = {
        {"bob", "../../../outside"},
        {"bob", "a/b"},
        {"bob", "a\\b"},
        {"bob", ""},
        {"bob", "x y"},
        {"bob", std::string(129, 'a')},
        {"../bob", "s1"},
        {"NUL", "s1"},
        {"", "s1"},
    };
    for (const Case& c : cases) {
        // Both fields are strings here, so only their content can be the reason for the refusal.
        nlohmann::json record = {{"agent", c.agent}, {"session_id", c.session_id}};
        EXPECT_FALSE(decode_session_info(record.dump())) << record.dump();
    }
    // 128 characters is the longest id accepted; the case of 129 above is the first one refused.
    EXPECT_TRUE(is_usable_session_id(std::string(128, 'a')));
    EXPECT_TRUE(is_usable_session_id("0123456789abcdef-_XYZ"));
}

TEST(SessionInfo, KeepsTheProcessStartMarkAndTellsWhetherTheListenerRuns) {
    SessionInfo info = sample_session("bob", "s1");
    info.pid = platform::current_process_id();
    info.process_start = platform::process_start_mark(info.pid).value_or("");
    // With an empty mark the comparisons below would prove nothing, so the test stops here if the
    // platform gives none.
    ASSERT_FALSE(info.process_start.empty());
    std::optional<SessionInfo> read = decode_session_info(encode_session_info(info));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->process_start, info.process_start);
    EXPECT_TRUE(listener_is_running(*read));

    // The same pid with another start mark is what a reused pid looks like: a process runs under
    // that number, but it is not the listener.
    read->process_start += "-another-process";
    EXPECT_FALSE(listener_is_running(*read));
    // Without a pid nothing says the listener has gone.
    read->pid = 0;
    // The altered mark is still in place, so it is the pid of 0 alone that turns the answer.
    EXPECT_TRUE(listener_is_running(*read));
}

TEST_F(PublishedSession, UnreadableRecordIsNoSession) {
    // JSON broken off in the middle of an object. The stream is a temporary that closes at the
    // semicolon, so the read below sees all that was written.
    std::ofstream(m_paths.info_json) << "{\"session_id\":";
    EXPECT_FALSE(read_session_info(m_paths));
    // 70000 blanks hold no JSON value, however much of the file is read.
    std::ofstream(m_paths.info_json, std::ios::trunc) << std::string(70000, ' ');
    EXPECT_FALSE(read_session_info(m_paths));
}

} // namespace
} // namespace tamsa
