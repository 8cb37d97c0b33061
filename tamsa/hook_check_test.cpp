/*
 * Checks hook_session_id with two tables, one of inputs that yield a session and one of inputs
 * that must throw, and run_hook_check against a mailbox in a temporary home. The fixture publishes
 * a session for one agent; its tests send to that agent, run the hook within the test process and
 * compare the text gathered from the sink.
 */
#include "tamsa/hook_check.h"

#include "tamsa/limits.h"
#include "tamsa/session_info.h"
#include "tamsa/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamsa {
namespace {

TEST(HookSession, TakesThePayloadsIdElseTheEnvironments) {
    struct Case {
        std::string payload;
        std::optional<std::string> env;
        std::string session;
    };
    // The second row has both sources and the payload wins. The four rows from the empty payload
    // on fall back to the environment, and the last holds an id of exactly the greatest length.
    const Case cases[] = {
        {R"({"session_id":"abc"})", std::nullopt, "abc"},
        {R"({"session_id":"abc"})", "env", "abc"},
        {R"({"session_id":"abc","hook_event_name":"Stop","cwd":"/x"})", std::nullopt, "abc"},
        {"", "env", "env"},
        {" \r\n\t", "env", "env"},
        {"{}", "env", "env"},
        {R"({"other":1})", "env", "env"},
        {R"({"session_id":")" + std::string(limits::max_session_id_length, 'a') + "\"}",
         std::nullopt, std::string(limits::max_session_id_length, 'a')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hook_session_id(HookInput{c.payload, c.env}), c.session) << c.payload;
    }
}

TEST(HookSession, RefusesBrokenPayloadsEvenWithTheEnvironmentSet) {
    struct Case {
        std::string payload;
        std::optional<std::string> env;
        std::string reason;
    };
    // All spaces, so only the size check can refuse it: without that check it would count as blank
    // and "env" would be accepted.
    const std::string too_large(limits::max_hook_payload_size + 1, ' ');
    // All but the last two rows set a usable environment id, so a wrong fallback would return
    // instead of throwing. The last two show that unset and empty are treated alike. In "a\nb" the
    // raw string keeps the escape, which becomes a real newline only when the JSON is parsed.
    const Case cases[] = {
        {too_large, "env", "hook payload is larger than 65536 bytes"},
        {"{\"session_id\":", "env", "hook payload is not valid JSON"},
        {"session_id=abc", "env", "hook payload is not valid JSON"},
        {"[\"abc\"]", "env", "hook payload is not a JSON object"},
        {"\"abc\"", "env", "hook payload is not a JSON object"},
        {R"({"session_id":7})", "env", "session_id in the hook payload is not a string"},
        {R"({"session_id":null})", "env", "session_id in the hook payload is not a string"},
        {R"({"session_id":""})", "env", "session_id in the hook payload is empty"},
        {R"({"session_id":"a\nb"})", "env",
         "session_id in the hook payload holds control characters"},
        {R"({"session_id":")" + std::string(limits::max_session_id_length + 1, 'a') + "\"}", "env",
         "session_id in the hook payload is longer than 128 bytes"},
        {"", std::nullopt,
         "no session id: the hook payload has no session_id and "
         "TAMSA_SESSION_ID is not set"},
        {"{}", "",
         "no session id: the hook payload has no session_id and "
         "TAMSA_SESSION_ID is not set"},
    };
    for (const Case& c : cases) {
        try {
            hook_session_id(HookInput{c.payload, c.env});
            // Records the failure without leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << c.reason;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), c.reason);
        }
    }
}

class HookCheckTest : public ::testing::Test {
protected:
    HookCheckTest() {
        m_mailbox.create();
        SessionInfo session;
        session.agent = "bob";
        session.session_id = "s-bob";
        publish_session_info(m_mailbox.paths(), session);
    }

    std::string run(const std::string& payload) {
        std::string out;
        run_hook_check(m_home.data_home(), HookInput{payload, std::nullopt},
                       [&](std::string_view text) { out += text; });
        // Marks are made anew for each delivery, so they are masked to let the output be compared
        // with fixed text.
        return testing::masked_marks(out);
    }

    // Must stay above m_mailbox, whose initializer takes its path from it: members are initialized
    // in the order they are declared.
    testing::TempDataHome m_home;
    Mailbox m_mailbox{AgentPaths(m_home.data_home(), "bob")};
};

TEST_F(HookCheckTest, HandsOverThePendingMessagesOfTheSessionsAgentOnce) {
    m_mailbox.send("alice", "RACE_TOKEN_1\n");
    EXPECT_EQ(run(R"({"session_id":"s-bob"})"), testing::rendered("alice", "RACE_TOKEN_1\n"));
    // The second run prints nothing, which shows that the first took the message out of the inbox
    // and did not merely display it.
    EXPECT_EQ(run(R"({"session_id":"s-bob"})"), "");
    // Its claim folder is gone once it has handed everything over.
    EXPECT_TRUE(std::filesystem::is_empty(m_mailbox.paths().claims));
}

TEST_F(HookCheckTest, UnknownSessionClaimsNothing) {
    std::string name = m_mailbox.send("alice", "wait for me");
    try {
        run(R"({"session_id":"s-nobody"})");
        ADD_FAILURE() << "accepted an unknown session";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no listening agent has session \"s-nobody\"");
    }
    // Comparing the whole list shows that the message is still pending under its own name and that
    // nothing was added.
    EXPECT_EQ(m_mailbox.pending(), std::vector<std::string>{name});
}

} // namespace
} // namespace tamsa
