// Many senders, a listener and several hook-check loops racing for the same mailbox: every
// message must come out exactly once across all outputs.
#include "tamsa/tamsa_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tamsa {
namespace {

using testing::count_occurrences;
using testing::Listener;
using testing::RunResult;
using testing::ToolHome;

// 4 senders with 75 messages each make 300 messages, taken by one listener and 3 hook loops.
constexpr int sender_count = 4;
constexpr int messages_per_sender = 75;
constexpr int hook_loop_count = 3;

// Sender 1 and index 7 give "EXACTLY_ONCE_1_7" and a line feed. The line feed ends the index, so
// this body is not found inside that of index 70.
std::string body_of(int sender, int index) {
    return "EXACTLY_ONCE_" + std::to_string(sender) + "_" + std::to_string(index) + "\n";
}

TEST(ExactlyOnce, EveryMessageIsHandedOverOnceUnderContention) {
    ToolHome home;
    Listener listener(home, "bob", {"--setup", "--pulse-interval", "3"});
    const std::string payload = "{\"session_id\":\"" + home.wait_for_session("bob") + "\"}";

    std::mutex mutex;
    std::vector<std::string> failures;
    std::string hook_output;
    // Takes the mutex itself, so a caller must not already hold it.
    auto fail = [&](std::string what) {
        std::lock_guard lock(mutex);
        failures.push_back(std::move(what));
    };

    std::atomic<bool> sending_done{false};
    std::atomic<int> hook_runs{0};
    std::vector<std::thread> hooks;
    for (int h = 0; h < hook_loop_count; ++h) {
        hooks.emplace_back([&] {
            // One more run after the senders are done, so every loop races the final messages.
            for (bool last = false; !last;) {
                // The flag is read before the run, not after it: a run that follows a true flag
                // surely started after the last send had ended.
                last = sending_done.load();
                RunResult run = home.run({"hook-check"}, payload);
                ++hook_runs;
                // Anything on standard error counts as a failure, even with exit status 0; -1
                // stands for a run without an exit code.
                if (run.exit_code != 0 || !run.err.empty()) {
                    fail("hook-check: exit " + std::to_string(run.exit_code.value_or(-1)) + " " +
                         run.err);
                }
                // Appends a run's output in one piece, so that output of the other loops cannot
                // split a framed message.
                std::lock_guard lock(mutex);
                hook_output += run.out;
            }
        });
    }
    std::vector<std::thread> senders;
    for (int s = 0; s < sender_count; ++s) {
        // The sender number is copied because the loop changes it while the thread runs.
        senders.emplace_back([&, s] {
            for (int i = 0; i < messages_per_sender; ++i) {
                RunResult run =
                    home.run({"send", "bob", "sender" + std::to_string(s)}, body_of(s, i));
                if (run.exit_code != 0) {
                    fail("send: " + run.err);
                }
            }
        });
    }
    for (std::thread& sender : senders) {
        sender.join();
    }
    sending_done = true;
    for (std::thread& hook : hooks) {
        hook.join();
    }

    // Whatever the hooks did not take, the listener takes within a few pulses.
    constexpr std::size_t total = sender_count * messages_per_sender;
    auto all_seen = [&](const std::string& stream) {
        std::lock_guard lock(mutex);
        // At least, not exactly, the total: a duplicate must not keep the wait from ending, and
        // the exact counts below report it.
        return count_occurrences(stream + hook_output, "EXACTLY_ONCE_") >= total;
    };
    EXPECT_TRUE(listener.wait_for_output(all_seen));
    // The listener has to end before its output is read for the counts, or a late message could be
    // missed.
    RunResult stopped = home.run({"stop", "bob"});
    EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
    EXPECT_EQ(listener.wait_for_exit(), 0);

    for (const std::string& failure : failures) {
        ADD_FAILURE() << failure;
    }
    const std::string stream_output = listener.output();
    const std::string everything = stream_output + hook_output;
    std::size_t by_stream = count_occurrences(stream_output, "EXACTLY_ONCE_");
    std::size_t by_hook = count_occurrences(hook_output, "EXACTLY_ONCE_");
    // The sum alone would pass if one message were lost and another printed twice, so the loop
    // below also checks each sender and index pair.
    EXPECT_EQ(by_stream + by_hook, total);
    for (int s = 0; s < sender_count; ++s) {
        for (int i = 0; i < messages_per_sender; ++i) {
            // The header line in front of the body names the sender, so the pair is unique.
            std::string framed = testing::rendered("sender" + std::to_string(s), body_of(s, i));
            EXPECT_EQ(count_occurrences(everything, framed), 1u) << body_of(s, i);
        }
    }
    // How the messages divide between listener and hooks depends on the race, so the split is
    // recorded and not asserted.
    RecordProperty("delivered_by_listener", static_cast<int>(by_stream));
    RecordProperty("delivered_by_hook_check", static_cast<int>(by_hook));
    RecordProperty("hook_check_runs", hook_runs.load());
}

} // namespace
} // namespace tamsa
