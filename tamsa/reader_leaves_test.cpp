// The listener's reader as a real one behaves: it stalls with the pipe full, reads a little, and
// goes away. A message whose bytes it never took is not delivered.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/data_home.h"
#include "tamsa/message.h"
#include "tamsa/session_info.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::parse_output;
using testing::rendered;
using testing::ToolHome;

std::size_t message_files_in(const fs::path& dir) {
    std::size_t count = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(dir, error)) {
        count += is_message_file_name(platform::path_text(entry.path().filename())) ? 1 : 0;
    }
    return count;
}

// A 4,000-byte body that names its number.
std::string numbered_body(int number) {
    std::string body = "message " + std::to_string(number) + " ";
    body.resize(3999, 'x');
    return body + "\n";
}

// A listener whose standard output the test reads only when it wants to.
class StalledListener {
public:
    StalledListener(const ToolHome& home, const std::string& agent) {
        platform::ProcessLaunch launch =
            home.launch({"poll", agent, "listen", "--setup", "--pulse-interval", "10"});
        launch.stdin_mode = platform::StdioMode::Null;
        launch.stdout_mode = platform::StdioMode::Pipe;
        launch.stderr_mode = platform::StdioMode::Pipe;
        m_child.emplace(platform::ChildProcess::start(launch));
        m_out = m_child->take_stdout();
        m_err = m_child->take_stderr();
        m_session = home.wait_for_session(agent);
    }
    StalledListener(const StalledListener&) = delete;
    StalledListener& operator=(const StalledListener&) = delete;
    ~StalledListener() {
        if (!m_child->has_ended()) {
            m_child->terminate();
            m_child->wait();
        }
    }

    const std::string& session() const { return m_session; }

    // Exactly `size` bytes of its output.
    std::string read(std::size_t size) {
        std::string bytes(size, '\0');
        for (std::size_t got = 0; got < size;) {
            const std::size_t now = m_out->read(bytes.data() + got, size - got);
            if (now == 0) {
                bytes.resize(got);
                break;
            }
            got += now;
        }
        return bytes;
    }

    // The reader goes away; returns the exit status and what the listener said on standard error.
    std::pair<std::optional<int>, std::string> close_and_wait() {
        m_out.reset();
        std::string err = m_err->read_all();
        return {m_child->wait(), std::move(err)};
    }

    std::optional<int> stop_and_wait(const ToolHome& home, std::string& err) {
        EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
        err = m_err->read_all();
        return m_child->wait();
    }

private:
    std::optional<platform::ChildProcess> m_child;
    std::unique_ptr<platform::ReadPipe> m_out;
    std::unique_ptr<platform::ReadPipe> m_err;
    std::string m_session;
};

// Waits until the inbox has held the same number of messages for a while: the listener has
// filled its pipe and blocks in a write.
void wait_until_listener_stalls(const fs::path& inbox) {
    std::size_t last = message_files_in(inbox);
    auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(testing::poll_until(testing::patience, [&] {
        const std::size_t now = message_files_in(inbox);
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > 500ms;
    }));
}

TEST(ReaderLeaves, WhatTheReaderDidNotTakeGoesToTheSessionsNextHookCheck) {
    constexpr int sent = 40;
    constexpr int read_before_leaving = 3;
    ToolHome home;
    StalledListener listener(home, "bob");
    const AgentPaths paths(home.data_home(), "bob");
    for (int number = 1; number <= sent; ++number) {
        ASSERT_EQ(home.run({"send", "bob", "alice"}, numbered_body(number)).exit_code, 0);
    }
    wait_until_listener_stalls(paths.inbox);
    ASSERT_GT(message_files_in(paths.inbox), 0u) << "the pipe took every message";

    std::string expected_read;
    for (int number = 1; number <= read_before_leaving; ++number) {
        expected_read += rendered("alice", numbered_body(number));
    }
    EXPECT_EQ(testing::masked_marks(listener.read(expected_read.size())), expected_read);
    const auto [status, err] = listener.close_and_wait();
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(err.starts_with("tamsa: standard output's reader has gone; ")) << err;
    EXPECT_TRUE(err.ends_with(" printed message(s) it had not taken are back in the inbox, for "
                              "session " +
                              listener.session() + "'s next hook-check\n"))
        << err;

    // The session is still there for the assistant's hook.
    const std::optional<SessionInfo> info = read_session_info(paths);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->session_id, listener.session());
    const testing::RunResult hook =
        home.run({"hook-check"}, "{\"session_id\":\"" + listener.session() + "\"}");
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "");
    const testing::ParsedOutput handed = parse_output(hook.out);
    ASSERT_FALSE(handed.malformed);
    std::vector<std::string> bodies;
    for (const auto& message : handed.messages) {
        bodies.push_back(message.body);
    }
#ifdef _WIN32
    // Windows does not tell what a pipe's reader took: the messages that were in the pipe were
    // lost with it (the README says so). The rest still arrive, in order and once.
    ASSERT_FALSE(bodies.empty());
    EXPECT_EQ(bodies.back(), numbered_body(sent));
    for (std::size_t at = 1; at < bodies.size(); ++at) {
        EXPECT_LT(std::stoi(bodies[at - 1].substr(8)), std::stoi(bodies[at].substr(8)));
    }
    EXPECT_GT(std::stoi(bodies.front().substr(8)), read_before_leaving);
#else
    std::vector<std::string> expected;
    for (int number = read_before_leaving + 1; number <= sent; ++number) {
        expected.push_back(numbered_body(number));
    }
    EXPECT_EQ(bodies, expected);
#endif
    EXPECT_EQ(message_files_in(paths.inbox), 0u);
    EXPECT_FALSE(fs::exists(paths.claims / listener.session()));

    // A new listener takes over from the session that was left.
    testing::Listener next(home, "bob", {"--pulse-interval", "10"});
    home.wait_for_session("bob", listener.session());
    ASSERT_EQ(home.run({"send", "bob", "carol"}, "after\n").exit_code, 0);
    EXPECT_TRUE(next.wait_for_output(rendered("carol", "after\n")));
    EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    EXPECT_EQ(next.wait_for_exit(), 0);
}

TEST(ReaderLeaves, APrintedMessageStaysClaimedUntilItsBytesAreRead) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows does not tell what a pipe's reader has taken";
#endif
    ToolHome home;
    StalledListener listener(home, "bob");
    const AgentPaths paths(home.data_home(), "bob");
    const fs::path claimed = paths.claims / listener.session();
    const auto waiting = [&](std::size_t in_inbox, std::size_t in_claim) {
        return testing::poll_until(testing::patience, [&] {
            return message_files_in(paths.inbox) == in_inbox &&
                   message_files_in(claimed) == in_claim;
        });
    };
    for (const char* body : {"one\n", "two\n", "three\n"}) {
        ASSERT_EQ(home.run({"send", "bob", "alice"}, body).exit_code, 0);
    }
    // One message printed and held until it is read; the next one waits for that.
    ASSERT_TRUE(waiting(2, 1));
    const std::string first = rendered("alice", "one\n");
    EXPECT_EQ(testing::masked_marks(listener.read(first.size() - 1)),
              first.substr(0, first.size() - 1));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(message_files_in(claimed), 1u) << "removed before its last byte was read";
    EXPECT_EQ(message_files_in(paths.inbox), 2u);
    EXPECT_EQ(listener.read(1), "\n");
    const std::string rest = rendered("alice", "two\n") + rendered("alice", "three\n");
    EXPECT_EQ(testing::masked_marks(listener.read(rest.size())), rest);
    ASSERT_TRUE(waiting(0, 0));

    // A stop while the reader takes nothing waits for it a while, then gives the message back.
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "unread\n").exit_code, 0);
    ASSERT_TRUE(waiting(0, 1));
    std::string err;
    EXPECT_EQ(listener.stop_and_wait(home, err), 0);
    EXPECT_EQ(err, "tamsa: 1 printed message(s) that standard output's reader had not taken "
                   "within 2000 ms are back in the inbox\n");
    EXPECT_EQ(message_files_in(paths.inbox), 1u);
    EXPECT_FALSE(fs::exists(claimed));
}

} // namespace
} // namespace tamsa
