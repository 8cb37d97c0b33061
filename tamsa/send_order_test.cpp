/*
 * Checks take_send_stamp against a table of recorded texts, waiting messages and clock readings.
 * Each case sets up a mailbox, then takes two stamps at the same clock reading. The first shows
 * which source won: the record, the inbox or the clock. The second builds on what the first call
 * wrote to the lock file.
 */
#include "tamsa/send_order.h"

#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/test_support.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <limits>

namespace tamsa {
namespace {

constexpr std::uint64_t max_stamp = std::numeric_limits<std::uint64_t>::max();

TEST(SendOrder, StampsFollowTheClockAndNeverGoBack) {
    struct Case {
        const char* what;
        std::optional<std::string> recorded; // send.lock's text; nothing: no file yet
        std::uint64_t newest_waiting;        // the newest message name in the inbox; 0: none
        std::uint64_t now;
        std::uint64_t expected;
    };
    // The garbage record falls back to the inbox's 7000, which is past the clock's 5000, so 7001
    // is due. The too-large one falls back as well, but to an empty inbox, so the clock's 5000
    // stands.
    const Case cases[] = {
        {"first send", std::nullopt, 0, 5000, 5000},
        {"the clock moved on", "00000000000000004000", 0, 5000, 5000},
        {"the clock stepped back", "00000000000000009000", 0, 5000, 9001},
        {"two sends in one tick", "00000000000000005000", 0, 5000, 5001},
        {"an older tool's names wait", std::nullopt, 7000, 5000, 7001},
        {"a record that is not a stamp", "garbage", 7000, 5000, 7001},
        {"a record too large for a stamp", "99999999999999999999", 0, 5000, 5000},
        {"the last stamp there is", std::to_string(max_stamp), 0, 5000, max_stamp},
    };
    for (const Case& c : cases) {
        // A new home for each case keeps one case's recorded stamp from raising the next one's.
        testing::TempDataHome home;
        const AgentPaths paths(home.data_home(), "bob");
        Mailbox(paths).create();
        if (c.recorded) {
            platform::write_new_file_durably(platform::path_text(paths.send_lock), *c.recorded);
        }
        // The fallback scan takes the stamp from the file's name, not its content.
        if (c.newest_waiting != 0) {
            const Message waiting{"alice", c.newest_waiting, "old\n"};
            platform::write_new_file_durably(
                platform::path_text(paths.inbox / message_file_name(c.newest_waiting, 1, 0)),
                encode_message(waiting));
        }
        EXPECT_EQ(take_send_stamp(paths, c.now), c.expected) << c.what;
        // The next send in the same tick comes after it.
        EXPECT_EQ(take_send_stamp(paths, c.now),
                  c.expected == max_stamp ? max_stamp : c.expected + 1)
            << c.what;
    }
}

} // namespace
} // namespace tamsa
