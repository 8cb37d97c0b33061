// The listener killed at random moments while messages flow, and started again each time: no
// message that `send` acknowledged may be lost, and a message may come out twice only through the
// one window the design leaves (printed, and its file not yet removed, when the listener died).
#include "tamsa/tamsa_child.h"

#include "tamsa/data_home.h"
#include "tamsa/message.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::Listener;
using testing::parse_output;
using testing::ParsedOutput;
using testing::RunResult;
using testing::ToolHome;

constexpr int kill_count = 20;
constexpr int min_messages = 40;
// Fixed, so that every run draws the same kill moments (measured from each start).
constexpr std::uint32_t seed = 20251216;

TEST(ParseOutput, SplitsFramedMessagesAndKeepsAPartialLastOne) {
    const std::string two =
        render_message(Message{"alice", 0, "one\n"}, "0000000000000001") +
        render_message(Message{"bob", 0, std::string("t\0o", 3)}, "0000000000000002");
    const std::string carol = "--- message from carol (2 bytes) mark 0000000000000003 ---\n";
    struct Case {
        std::string text;
        std::size_t messages;
        std::string cut;
        bool malformed;
    };
    const Case cases[] = {
        {"", 0, "", false},
        {two, 2, "", false},
        {two + "--- message fr", 2, "--- message fr", false},
        {two + carol + "a", 2, carol + "a", false},
        {two + carol + "ab", 2, carol + "ab", false}, // its line feed is still missing
        {two + carol + "ab\n--- end of mess", 2, carol + "ab\n--- end of mess", false},
        {two + "garbage\n", 2, "", true},
        {"--- message from carol (2 byte) mark 0000000000000003 ---\nab\n", 0, "", true},
        {carol + "abX", 0, "", true},
        // A closing line with another mark (one a body holds) does not end the message.
        {carol + "ab\n--- end of message 0000000000000001 ---\n", 0, "", true},
        {"--- message from carol (2 bytes) ---\nab\n", 0, "", true},
    };
    for (const Case& c : cases) {
        ParsedOutput parsed = parse_output(c.text);
        EXPECT_EQ(parsed.messages.size(), c.messages) << c.text;
        EXPECT_EQ(parsed.cut, c.cut) << c.text;
        EXPECT_EQ(parsed.malformed, c.malformed) << c.text;
    }
    ParsedOutput parsed = parse_output(two);
    ASSERT_EQ(parsed.messages.size(), 2u);
    EXPECT_EQ(parsed.messages[0].sender, "alice");
    EXPECT_EQ(parsed.messages[0].body, "one\n");
    EXPECT_EQ(parsed.messages[1].sender, "bob");
    EXPECT_EQ(parsed.messages[1].body, std::string("t\0o", 3));
}

TEST(KillRestart, NoAcknowledgedMessageIsLostWhenTheListenerIsKilledAtRandom) {
    ToolHome home;
    std::vector<ParsedOutput> killed_runs;
    {
        Listener first(home, "bob", {"--setup", "--pulse-interval", "10"});
        home.wait_for_session("bob");
        first.kill();
        killed_runs.push_back(parse_output(first.output()));
    }

    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::vector<std::string> failures;
    std::atomic<bool> kills_done{false};
    std::thread sender([&] {
        for (int i = 0; i < min_messages || !kills_done; ++i) {
            const std::string body = "KILLED_" + std::to_string(i) + "_END\n";
            RunResult sent = home.run({"send", "bob", "sender"}, body);
            std::lock_guard lock(mutex);
            if (sent.exit_code == 0) {
                acknowledged.push_back(body);
            } else {
                failures.push_back("send " + std::to_string(i) + ": " + sent.err);
            }
        }
    });

    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(0, 40);
    for (int k = 1; k < kill_count; ++k) {
        Listener listener(home, "bob", {"--pulse-interval", "10"});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        listener.kill();
        killed_runs.push_back(parse_output(listener.output()));
        const std::string errors = listener.error_output();
        if (!errors.empty()) {
            std::lock_guard lock(mutex);
            failures.push_back("listener " + std::to_string(k) + ": " + errors);
        }
    }
    kills_done = true;
    sender.join();

    // A last listener hands over whatever is left, the dead ones' claims included.
    std::map<std::string, int> seen;
    for (const ParsedOutput& run : killed_runs) {
        for (const auto& message : run.messages) {
            ++seen[message.body];
        }
    }
    Listener last(home, "bob", {"--pulse-interval", "10"});
    auto all_seen = [&](const std::string& out) {
        std::map<std::string, int> now = seen;
        for (const auto& message : parse_output(out).messages) {
            ++now[message.body];
        }
        std::lock_guard lock(mutex);
        for (const std::string& body : acknowledged) {
            if (now[body] == 0) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(last.wait_for_output(all_seen)) << "messages were lost";
    EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
    EXPECT_EQ(last.wait_for_exit(), 0);
    EXPECT_EQ(last.error_output(), "");
    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }

    const ParsedOutput final_run = parse_output(last.output());
    EXPECT_FALSE(final_run.malformed);
    EXPECT_EQ(final_run.cut, "");
    for (const auto& message : final_run.messages) {
        ++seen[message.body];
    }
    // The window for a duplicate: the last message a killed listener printed in full, with
    // nothing after it, may have been printed before its file was removed.
    std::map<std::string, int> printed_last;
    for (const ParsedOutput& run : killed_runs) {
        EXPECT_FALSE(run.malformed);
        if (run.cut.empty() && !run.messages.empty()) {
            ++printed_last[run.messages.back().body];
        }
    }
    int duplicates = 0;
    for (const auto& [body, count] : seen) {
        EXPECT_TRUE(std::find(acknowledged.begin(), acknowledged.end(), body) != acknowledged.end())
            << "never sent: " << body;
        EXPECT_LE(count - 1, printed_last[body]) << "duplicated outside the window: " << body;
        duplicates += count - 1;
    }
    for (const std::string& body : acknowledged) {
        EXPECT_GE(seen[body], 1) << "lost: " << body;
    }
    EXPECT_LE(duplicates, kill_count);

    // Nothing is left behind: no message in the inbox, in a claim folder or half-sent.
    std::size_t leftovers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home.data_home())) {
        leftovers += is_message_file_name(platform::path_text(entry.path().filename())) ? 1 : 0;
    }
    EXPECT_EQ(leftovers, 0u);

    RecordProperty("acknowledged", static_cast<int>(acknowledged.size()));
    RecordProperty("kills", kill_count);
    RecordProperty("duplicates", duplicates);
}

} // namespace
} // namespace tamsa
