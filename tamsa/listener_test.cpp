// The listener in this process, on a thread of its own: what the built executable cannot show.
#include "tamsa/listener.h"

#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"
#include "tamsa/test_support.h"

#include "platform/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tamsa {
namespace {

using namespace std::chrono_literals;

using testing::patience;

class RunningListener {
public:
    RunningListener(const std::filesystem::path& data_home, ListenOptions options)
        : m_data_home(data_home), m_agent(options.agent) {
        m_thread = std::thread([this, data_home, options] {
            try {
                run_listener(
                    data_home, options,
                    [this](std::string_view text) {
                        std::lock_guard lock(m_mutex);
                        m_out += testing::masked_marks(text);
                        m_changed.notify_all();
                    },
                    [this](std::string_view line) {
                        std::lock_guard lock(m_mutex);
                        m_warnings += std::string(line) + "\n";
                    });
            } catch (...) {
                std::lock_guard lock(m_mutex);
                m_error = std::current_exception();
            }
            std::lock_guard lock(m_mutex);
            m_ended = true;
            m_changed.notify_all();
        });
    }
    RunningListener(const RunningListener&) = delete;
    RunningListener& operator=(const RunningListener&) = delete;
    // A test that failed half-way leaves its listener running: it is asked to stop, or the join
    // would wait for ever.
    ~RunningListener() {
        if (!ended()) {
            try {
                const AgentPaths paths(m_data_home, m_agent);
                if (std::optional<SessionInfo> info = read_session_info(paths)) {
                    request_stop(paths, info->session_id);
                }
            } catch (...) {
            }
        }
        m_thread.join();
    }

    bool wait_for_output(const std::string& text) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience,
                                  [&] { return m_out.find(text) != std::string::npos; });
    }

    // Waits for run_listener to return; rethrows what it threw.
    void finish() {
        std::unique_lock lock(m_mutex);
        ASSERT_TRUE(m_changed.wait_for(lock, patience, [&] { return m_ended; }));
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

    std::string output() {
        std::lock_guard lock(m_mutex);
        return m_out;
    }
    std::string warnings() {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }

    bool ended() {
        std::lock_guard lock(m_mutex);
        return m_ended;
    }

private:
    std::filesystem::path m_data_home;
    std::string m_agent;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_out;
    std::string m_warnings;
    std::exception_ptr m_error;
    bool m_ended = false;
    std::thread m_thread;
};

std::string wait_for_session(const AgentPaths& paths) {
    if (std::optional<SessionInfo> info = testing::wait_for_session_info(paths)) {
        return info->session_id;
    }
    throw std::runtime_error("no session published");
}

class ListenerTest : public ::testing::Test {
protected:
    ListenOptions options(std::chrono::milliseconds pulse, bool watch) const {
        ListenOptions options;
        options.agent = "bob";
        options.setup = true;
        options.pulse_interval = pulse;
        options.watch_changes = watch;
        return options;
    }

    testing::TempDataHome m_home;
    AgentPaths m_paths{m_home.data_home(), "bob"};
    Mailbox m_mailbox{m_paths};
};

TEST_F(ListenerTest, WithoutChangeNotificationsThePulseDelivers) {
    RunningListener listener(m_home.data_home(), options(5ms, false));
    std::string session = wait_for_session(m_paths);
    m_mailbox.send("alice", "by pulse\n");
    EXPECT_TRUE(listener.wait_for_output(testing::rendered("alice", "by pulse\n")));
    request_stop(m_paths, session);
    listener.finish();
    EXPECT_EQ(listener.warnings(), "");
}

TEST_F(ListenerTest, MessageWaitingWhenTheStopIsSeenStaysInTheInbox) {
    // Without notifications the listener looks at the start and then a pulse later, when it sees
    // the stop first: the message sent in between must stay. The pulse only needs to outlast one
    // stop request and one send.
    // The session is published before the start-up is done; its claim folder is made last, right
    // before the first look. The stop goes first, so that whether the first look comes before
    // both or after both, it never meets the message without the stop.
    RunningListener listener(m_home.data_home(), options(3000ms, false));
    std::string session = wait_for_session(m_paths);
    ASSERT_TRUE(testing::wait_for_path(m_paths.claims / session, patience));
    request_stop(m_paths, session);
    std::string name = m_mailbox.send("alice", "after the look\n");
    listener.finish();
    EXPECT_EQ(listener.output(), "");
    EXPECT_EQ(m_mailbox.pending(), std::vector<std::string>{name});
}

TEST_F(ListenerTest, WatchedListenerDeliversLongBeforeItsPulse) {
    // A pulse of a minute: only a change notification can end the wait in time for the test.
    RunningListener listener(m_home.data_home(), options(60000ms, true));
    std::string session = wait_for_session(m_paths);
    m_mailbox.send("alice", "by notification\n");
    EXPECT_TRUE(listener.wait_for_output("by notification\n"));
    request_stop(m_paths, session);
    listener.finish();
    EXPECT_EQ(listener.output(), testing::rendered("alice", "by notification\n"));
}

TEST_F(ListenerTest, SecondListenerForTheAgentIsRefused) {
    RunningListener first(m_home.data_home(), options(10ms, true));
    std::string session = wait_for_session(m_paths);
    {
        RunningListener second(m_home.data_home(), options(10ms, true));
        try {
            second.finish();
            ADD_FAILURE() << "a second listener ran";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()),
                      "agent bob already has a listener (pid " +
                          std::to_string(platform::current_process_id()) + ", session " + session +
                          "); `tamsa stop bob` ends it");
        }
    }
    // The first one still owns the agent.
    EXPECT_EQ(read_session_info(m_paths)->session_id, session);
    m_mailbox.send("alice", "still here\n");
    EXPECT_TRUE(first.wait_for_output("still here\n"));
    request_stop(m_paths, session);
    first.finish();
}

TEST_F(ListenerTest, StartRecoversClaimsOfTheDeadAndClearsTheirStopRequests) {
    m_mailbox.create();
    ClaimFolder dead = m_mailbox.open_claim_folder(
        "dead-session", ClaimOwner{"listener", platform::current_process_id(), "gone", 1, ""});
    std::string name = m_mailbox.send("alice", "claimed by the dead\n");
    ASSERT_TRUE(dead.claim(name));
    request_stop(m_paths, "dead-session");

    RunningListener listener(m_home.data_home(), options(10ms, true));
    std::string session = wait_for_session(m_paths);
    EXPECT_TRUE(listener.wait_for_output("claimed by the dead\n"));
    EXPECT_FALSE(stop_requested(m_paths, "dead-session"));
    EXPECT_FALSE(std::filesystem::exists(dead.dir()));
    request_stop(m_paths, session);
    listener.finish();
}

} // namespace
} // namespace tamsa
