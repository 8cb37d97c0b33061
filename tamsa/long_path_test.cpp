// The built tamsa with an agent's folder far past the 260 characters of MAX_PATH, which Windows
// paths are held to unless given in their extended-length form. Names may be 128 characters long,
// so a data home of about 115 characters is enough to get there.
#include "tamsa/tamsa_child.h"

#include "tamsa/data_home.h"
#include "tamsa/message.h"
#include "tamsa/test_support.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace tamsa {
namespace {

using testing::fast_pulse;
using testing::Listener;
using testing::rendered;
using testing::RunResult;
using testing::ToolHome;

constexpr std::size_t agent_folder_length = 400;

bool is_there(const std::filesystem::path& path) {
    return platform::file_type(platform::path_text(path)) != platform::FileType::NotFound;
}

class LongPath : public ::testing::Test {
protected:
    const std::string m_agent = std::string(100, 'a');
    // <data home>/tamsary/<agent>
    ToolHome m_home = ToolHome::with_data_home_length(agent_folder_length - m_agent.size() -
                                                      std::string_view("/tamsary/").size());
    AgentPaths m_paths{m_home.data_home(), m_agent};
};

TEST_F(LongPath, ListenerDeliversWhatIsSentAndStops) {
    ASSERT_EQ(platform::path_text(m_paths.dir).size(), agent_folder_length);
    std::vector<std::string> options = fast_pulse;
    options.insert(options.begin(), "--setup");
    Listener listener(m_home, m_agent, options);
    m_home.wait_for_session(m_agent);

    const std::string body = "RACE_TOKEN_long_path\n";
    const RunResult sent = m_home.run({"send", m_agent, "racesender"}, body);
    ASSERT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_EQ(sent.err, "");
    ASSERT_TRUE(listener.wait_for_output(rendered("racesender", body))) << listener.error_output();

    const RunResult stopped = m_home.run({"stop", m_agent});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(listener.wait_for_exit(), 0);
    EXPECT_EQ(listener.output(), rendered("racesender", body));
    EXPECT_EQ(listener.error_output(), "");
    EXPECT_FALSE(is_there(m_paths.info_json));
}

TEST_F(LongPath, MessageClaimedByAKilledListenerIsDeliveredByHookCheck) {
    ASSERT_EQ(platform::path_text(m_paths.dir).size(), agent_folder_length);
    std::vector<std::string> options = fast_pulse;
    options.insert(options.begin(), "--setup");
    Listener listener(m_home, m_agent, options);
    const std::string session_id = m_home.wait_for_session(m_agent);
    // The session is published before its claim folder and the folder's owner record are written.
    const std::filesystem::path folder = m_paths.claims / session_id;
    ASSERT_TRUE(testing::wait_for_claim_owner(folder, testing::patience));
    listener.kill();
    // What the listener leaves when it dies between its claim and its print.
    platform::write_new_file_durably(platform::path_text(folder / message_file_name(1, 1, 1)),
                                     encode_message(Message{"alice", 1, "claimed\n"}));
    const RunResult sent = m_home.run({"send", m_agent, "carol"}, "never claimed\n");
    ASSERT_EQ(sent.exit_code, 0) << sent.err;

    const RunResult hook = m_home.run({"hook-check"}, "{\"session_id\":\"" + session_id + "\"}");
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "");
    EXPECT_EQ(hook.out, rendered("alice", "claimed\n") + rendered("carol", "never claimed\n"));
    EXPECT_FALSE(is_there(folder));

    // A listener started again finds nothing left to deliver, and stops when asked.
    Listener again(m_home, m_agent, fast_pulse);
    m_home.wait_for_session(m_agent, session_id);
    const RunResult stopped = m_home.run({"stop", m_agent});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(again.wait_for_exit(), 0);
    EXPECT_EQ(again.output(), "");
    EXPECT_EQ(again.error_output(), "");
}

} // namespace
} // namespace tamsa
