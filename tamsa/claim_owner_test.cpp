/*
 * Checks the owner record against the process that runs the test, which is known to be alive, and
 * then against malformed JSON texts. No files are involved, since the records stay in memory as
 * strings.
 */
#include "tamsa/claim_owner.h"

#include "platform/process_info.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace tamsa {
namespace {

TEST(ClaimOwner, RecordRoundTripsWithTheProcessStartMark) {
    ClaimOwner owner = this_process_as_owner("listener", "s1");
    EXPECT_EQ(owner.pid, platform::current_process_id());
    // Comparing with the optional also demands that a mark was readable: an absent one does not
    // equal the empty string.
    EXPECT_EQ(owner.process_start, platform::process_start_mark(owner.pid));
    EXPECT_NE(owner.started_at_ns, 0u);

    std::optional<ClaimOwner> read = decode_claim_owner(encode_claim_owner(owner));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->kind, "listener");
    EXPECT_EQ(read->pid, owner.pid);
    EXPECT_EQ(read->process_start, owner.process_start);
    EXPECT_EQ(read->started_at_ns, owner.started_at_ns);
    EXPECT_EQ(read->session_id, "s1");
    EXPECT_TRUE(owner_is_running(*read));

    // The pid stays that of this live process, so the changed mark alone must make the answer
    // false.
    read->process_start = "another process";
    EXPECT_FALSE(owner_is_running(*read));
}

TEST(ClaimOwner, RefusesRecordsThatNameNoProcess) {
    // Each text breaks one rule, such as a missing field, a wrong type or a pid out of range.
    // 4294967296 is one more than 32 bits hold.
    for (const char* text :
         {"", "garbage", "[]", R"({"kind":"listener"})", R"({"pid":5})",
          R"({"kind":"listener","pid":0})", R"({"kind":"listener","pid":-5})",
          R"({"kind":"listener","pid":4294967296})", R"({"kind":"listener","pid":"5"})",
          R"({"kind":7,"pid":5})", R"({"kind":"listener","pid":5,"process_start":5})",
          R"({"kind":"listener","pid":5,"session_id":null})"}) {
        EXPECT_FALSE(decode_claim_owner(text)) << text;
    }
    // The two required fields are enough; the rest keep their defaults.
    std::optional<ClaimOwner> minimal = decode_claim_owner(R"({"kind":"hook-check","pid":7})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->pid, 7u);
    EXPECT_EQ(minimal->process_start, "");
}

} // namespace
} // namespace tamsa
