/*
 * Checks the wording of process ends, time limits and the test for a normal end against literal
 * texts, by calling the functions directly with built values.
 */
#include "runner/exec/process_end.h"

#include <gtest/gtest.h>

#include <csignal>

namespace runner {
namespace {

TEST(ProcessEndTest, AProcessEndReadsAsTheEndOfASentence) {
    struct Case {
        ProcessEnd end;
        const char* text;
    };
    // Statuses above the range of int are cast, as ProcessEnd holds an int. 0xE0000001 has no name
    // but lies above 0xC0000000, so it reads as a bare hex status.
    const Case cases[] = {
        {{std::nullopt, SIGSEGV}, "was killed by signal 11 (SIGSEGV)"},
        {{3, std::nullopt}, "exited with status 3"},
        {{0, std::nullopt}, "exited with status 0"},
        {{static_cast<int>(0xC0000005u), std::nullopt},
         "ended with status 0xC0000005 (EXCEPTION_ACCESS_VIOLATION)"},
        {{static_cast<int>(0xC0000409u), std::nullopt},
         "ended with status 0xC0000409 (STATUS_STACK_BUFFER_OVERRUN)"},
        {{static_cast<int>(0xE0000001u), std::nullopt}, "ended with status 0xE0000001"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(process_end_text(c.end), c.text);
    EXPECT_TRUE(ended_normally({0, std::nullopt}));
    EXPECT_FALSE(ended_normally({23, std::nullopt}));
}

TEST(ProcessEndTest, ATimedOutTestSaysItsLimitInSeconds) {
    EXPECT_EQ(timed_out_text(std::chrono::seconds(5)), "timed out after 5 s");
}

} // namespace
} // namespace runner
