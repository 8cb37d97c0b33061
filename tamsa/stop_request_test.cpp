/*
 * Files, finds and clears stop requests in a temporary data home. A request must reach the session
 * it names and no other, and repeating a step must do no harm. The folder has to exist first,
 * which creating the mailbox sees to.
 */
#include "tamsa/stop_request.h"

#include "tamsa/mailbox.h"
#include "tamsa/test_support.h"

#include <gtest/gtest.h>

namespace tamsa {
namespace {

TEST(StopRequest, AddressesOneSessionAndMayBeFiledTwice) {
    testing::TempDataHome home;
    AgentPaths paths(home.data_home(), "bob");
    Mailbox(paths).create();

    EXPECT_FALSE(stop_requested(paths, "s1"));
    request_stop(paths, "s1");
    request_stop(paths, "s1");
    EXPECT_TRUE(stop_requested(paths, "s1"));
    EXPECT_FALSE(stop_requested(paths, "s2"));

    clear_stop_request(paths, "s1");
    EXPECT_FALSE(stop_requested(paths, "s1"));
    EXPECT_NO_THROW(clear_stop_request(paths, "s1"));
}

TEST(StopRequest, StaleRequestsAreClearedAndTheOwnOneKept) {
    testing::TempDataHome home;
    AgentPaths paths(home.data_home(), "bob");
    Mailbox(paths).create();
    // Two sessions that are gone and one that sweeps: only the last one's request may survive.
    for (const char* session : {"dead1", "dead2", "mine"}) {
        request_stop(paths, session);
    }
    clear_stale_stop_requests(paths, "mine");
    EXPECT_FALSE(stop_requested(paths, "dead1"));
    EXPECT_FALSE(stop_requested(paths, "dead2"));
    EXPECT_TRUE(stop_requested(paths, "mine"));
    // Nothing else in the folder is touched.
    EXPECT_TRUE(std::filesystem::is_directory(paths.inbox));
}

TEST(StopRequest, FailsWhenTheAgentFolderIsMissing) {
    testing::TempDataHome home;
    AgentPaths paths(home.data_home(), "bob");
    // No mailbox was created, so the write fails, no earlier request is found, and the error
    // reaches the caller.
    EXPECT_THROW(request_stop(paths, "s1"), std::system_error);
}

} // namespace
} // namespace tamsa
