// The stand-in tool's listener as the race's fault tests rely on it: it never outlives its
// isolated home, never makes a removed home again, and reads its paths as UTF-8.
#include "tests/tool_launch.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A home whose name holds characters outside ASCII, which the ANSI code page of Windows may
// not have.
std::string home_in(const platform::TempDir& scratch) {
    return race::join_path(scratch.path(), "h\xC3\xB6me_\xE2\x82\xAC_\xE6\x97\xA5");
}

std::string info_json(const std::string& home, const std::string& agent) {
    return race::join_path(
        race::join_path(race::join_path(race::join_path(home, ".vorn"), "tamsary"), agent),
        "info.json");
}

TEST(StandInListener, EndsWithoutMakingAGoneHomeAgain) {
    const platform::TempDir scratch = platform::TempDir::create("standin_test");
    const std::string home = home_in(scratch); // never made
    auto child = race::launch_tool(home, {"poll", "agent", "listen"}, {{"STANDIN_MODE", "both"}});
    const platform::ChildOutput output = child.collect();
    EXPECT_EQ(output.exit_code, 1) << output.err;
    EXPECT_NE(output.err.find("is gone"), std::string::npos) << output.err;
    EXPECT_FALSE(fs::exists(platform::u8path(home)));
}

TEST(StandInListener, EndsWhenItsHomeIsRemovedAndLeavesItGone) {
    const platform::TempDir scratch = platform::TempDir::create("standin_test");
    const std::string home = home_in(scratch);
    fs::create_directory(platform::u8path(home));
    auto child = race::launch_tool(home, {"poll", "agent", "listen"}, {{"STANDIN_MODE", "both"}});

    // Its info.json at the UTF-8 path shows that it is listening; the wait only guards a hang.
    const fs::path info = platform::u8path(info_json(home, "agent"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!fs::exists(info) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(info));

    fs::remove_all(platform::u8path(home));
    const platform::ChildOutput output = child.collect();
    EXPECT_EQ(output.exit_code, 0) << output.err;
    EXPECT_FALSE(fs::exists(platform::u8path(home)));
}

} // namespace
