// Sends under a wall clock that steps back and forward between them (libfaketime, as NTP, a
// resumed virtual machine or a user's fix of the clock does): each sender's messages still come
// out in the order it sent them.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/clock.h"
#include "tamsa/data_home.h"
#include "tamsa/message.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::parse_output;
using testing::ToolHome;

std::string hook_payload_of(const std::string& session_id) {
    return "{\"session_id\":\"" + session_id + "\"}";
}

#ifdef TAMSA_LIBFAKETIME
// The wall-clock send times recorded in the waiting messages, by body.
std::map<std::string, std::uint64_t> recorded_send_times(const fs::path& inbox) {
    std::map<std::string, std::uint64_t> times;
    for (const auto& entry : fs::directory_iterator(inbox)) {
        const std::optional<std::string> bytes =
            platform::read_file(platform::path_text(entry.path()), 1 << 16);
        if (const std::optional<Message> message = bytes ? decode_message(*bytes) : std::nullopt) {
            times[message->body] = message->sent_at_ns;
        }
    }
    return times;
}
#endif

TEST(ClockSteps, EachSendersMessagesComeOutInSendOrderWhateverTheClockDoes) {
#ifndef TAMSA_LIBFAKETIME
    GTEST_SKIP() << "needs libfaketime (apt-get install libfaketime), and a build without "
                    "sanitizers";
#else
    ToolHome home;
    const std::string session = testing::publish_idle_session(home, "bob");
    // The clock each send sees, in seconds from the real one: back 2 s at every send, once an hour
    // ahead in between.
    const std::vector<int> offsets = {0, -2, -4, -6, 3600, -8, -10, -12};
    std::vector<std::pair<std::string, std::string>> sent; // sender, body
    for (std::size_t at = 0; at < offsets.size(); ++at) {
        const std::string sender = at % 2 == 0 ? "alice" : "carol";
        const std::string body = sender + " " + std::to_string(at) + "\n";
        const testing::RunResult result =
            home.run({"send", "bob", sender}, body,
                     {{"LD_PRELOAD", TAMSA_LIBFAKETIME},
                      {"FAKETIME", (offsets[at] >= 0 ? "+" : "") + std::to_string(offsets[at])},
                      {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        sent.emplace_back(sender, body);
    }

    // The shim really moved the clock the tool read.
    const std::map<std::string, std::uint64_t> times =
        recorded_send_times(AgentPaths(home.data_home(), "bob").inbox);
    ASSERT_EQ(times.size(), sent.size());
    const auto seconds_between = [&](std::size_t earlier, std::size_t later) {
        return (static_cast<double>(times.at(sent[later].second)) -
                static_cast<double>(times.at(sent[earlier].second))) /
               1e9;
    };
    EXPECT_LT(seconds_between(0, 1), -1.0) << "libfaketime did not set the tool's clock back";
    EXPECT_GT(seconds_between(3, 4), 3000.0) << "libfaketime did not set the tool's clock ahead";

    const testing::RunResult hook = home.run({"hook-check"}, hook_payload_of(session));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "");
    const testing::ParsedOutput out = parse_output(hook.out);
    ASSERT_FALSE(out.malformed);
    for (const std::string sender : {"alice", "carol"}) {
        std::vector<std::string> expected;
        std::vector<std::string> seen;
        for (const auto& [from, body] : sent) {
            if (from == sender) {
                expected.push_back(body);
            }
        }
        for (const auto& message : out.messages) {
            if (message.sender == sender) {
                seen.push_back(message.body);
            }
        }
        EXPECT_EQ(seen, expected) << sender << "'s messages";
    }
#endif
}

TEST(ClockSteps, MessagesWaitingUnderOlderNamesStayAheadOfNewOnes) {
    ToolHome home;
    const std::string session = testing::publish_idle_session(home, "bob");
    const AgentPaths paths(home.data_home(), "bob");
    // Sent by a tool that named messages by the clock alone, while the clock ran a minute ahead.
    const std::uint64_t ahead = wall_clock_ns() + 60'000'000'000ull;
    for (std::uint64_t step = 0; step < 2; ++step) {
        const Message message{"alice", ahead + step, "waiting " + std::to_string(step) + "\n"};
        platform::write_new_file_durably(
            platform::path_text(paths.inbox / message_file_name(message.sent_at_ns, 1, step)),
            encode_message(message));
    }
    ASSERT_EQ(home.run({"send", "bob", "alice"}, "new\n").exit_code, 0);

    const testing::RunResult hook = home.run({"hook-check"}, hook_payload_of(session));
    const testing::ParsedOutput out = parse_output(hook.out);
    ASSERT_EQ(out.messages.size(), 3u) << hook.out << hook.err;
    EXPECT_EQ(out.messages[0].body, "waiting 0\n");
    EXPECT_EQ(out.messages[1].body, "waiting 1\n");
    EXPECT_EQ(out.messages[2].body, "new\n");
}

} // namespace
} // namespace tamsa
