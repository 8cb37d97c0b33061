/*
 * Checks the process queries against two live processes: the test process itself and a child that
 * blocks reading its input. Closing the child's input pipe is what lets it end, so a test chooses
 * that moment and calls wait() only after the queries that need the child unreaped. A mark is read
 * while the process runs and then handed back to process_is_running, which must stop matching once
 * the process has ended.
 */
#include "platform/process_info.h"

#include "platform/process.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

// A child that runs until its standard input is closed.
ChildProcess start_waiting_child() {
    ProcessLaunch launch;
    launch.program = PLATFORM_CHILD_PATH;
    launch.args = {"cat"};
    launch.stdin_mode = StdioMode::Pipe;
    launch.stdout_mode = StdioMode::Null;
    launch.stderr_mode = StdioMode::Null;
    return ChildProcess::start(launch);
}

TEST(ProcessInfo, ThisProcessRunsUnderItsOwnMarkOnly) {
    const std::uint32_t self = current_process_id();
    std::optional<std::string> mark = process_start_mark(self);
    ASSERT_TRUE(mark);
    EXPECT_FALSE(mark->empty());
    EXPECT_EQ(process_start_mark(self), mark);
    EXPECT_TRUE(process_is_running(self));
    EXPECT_TRUE(process_is_running(self, *mark));
    // One extra character makes a different mark, so a live id alone must not be enough.
    EXPECT_FALSE(process_is_running(self, *mark + "0"));
    EXPECT_FALSE(process_is_running(0));
}

TEST(ProcessInfo, EndedChildNoLongerRunsEvenBeforeItIsReaped) {
    ChildProcess child = start_waiting_child();
    const std::uint32_t pid = child.pid();
    std::optional<std::string> mark = process_start_mark(pid);
    ASSERT_TRUE(mark);
    EXPECT_NE(mark, process_start_mark(current_process_id()));
    EXPECT_TRUE(process_is_running(pid, *mark));

    child.take_stdin().reset();
    // Not reaped yet: a POSIX zombie, a Windows process object held open by `child`.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The child exits some time after its input closes, so its state is polled every 2 ms, for at
    // most 60 s.
    while (process_is_running(pid, *mark) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(process_is_running(pid, *mark));
    EXPECT_FALSE(process_is_running(pid));
    EXPECT_FALSE(process_start_mark(pid));
    EXPECT_EQ(child.wait(), 0);
    EXPECT_FALSE(process_is_running(pid, *mark));
}

TEST(ProcessInfo, ProcessorTimeIsReadAndNeverGoesBack) {
    const std::uint32_t self = current_process_id();
    std::optional<std::chrono::nanoseconds> before = process_cpu_time(self);
    ASSERT_TRUE(before);
    // Being volatile keeps the compiler from dropping the loop, which is there to use processor
    // time between the two readings.
    volatile double sink = 0;
    for (int i = 0; i < 2'000'000; ++i) {
        sink = sink + std::sqrt(static_cast<double>(i));
    }
    std::optional<std::chrono::nanoseconds> after = process_cpu_time(self);
    ASSERT_TRUE(after);
    EXPECT_GE(*after, *before);
    EXPECT_GT(after->count(), 0);

    ChildProcess child = start_waiting_child();
    std::optional<std::chrono::nanoseconds> child_time = process_cpu_time(child.pid());
    ASSERT_TRUE(child_time);
    // A child that has barely started may show no time yet, so zero passes here.
    EXPECT_GE(child_time->count(), 0);
    child.take_stdin().reset();
    EXPECT_EQ(child.wait(), 0);
}

} // namespace
} // namespace platform
