/*
 * Checks the text for null, unmapped and real addresses, and that a live stack yields frames.
 */
#include "platform/backtrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

TEST(BacktraceTest, FramesWithoutAPlaceSayWhatTheyAre) {
    EXPECT_EQ(platform::describe_frame(nullptr), "null frame");
    EXPECT_EQ(platform::describe_frame(reinterpret_cast<void*>(std::uintptr_t{0x10})),
              "unknown frame at 0x10");
    // A frame of this program names its module and an offset into it.
    const std::string own = platform::describe_frame(
        reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(&platform::stack_trace) + 1));
    // The address is one past the function's start, so the byte taken off lands on its first byte.
    // Only the offset's prefix is compared, as its value varies by build.
    EXPECT_NE(own.find("+0x"), std::string::npos) << own;
    EXPECT_EQ(own.find("unknown frame"), std::string::npos) << own;
}

TEST(BacktraceTest, TheCallingThreadsStackHasFrames) {
    EXPECT_FALSE(platform::stack_trace(0).empty());
}

} // namespace
