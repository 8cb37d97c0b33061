/*
 * Exercises spawn_thread with real threads: what join returns, how an aborted body is reported,
 * thread names, stack size, the start hook and detaching. Bodies write to the test's locals by
 * reference without locks, so a test reads those locals only after join. Where a failure report
 * matters, the body first installs a CaptureBuffer as its own thread's sink, and the test searches
 * the buffer's text afterwards. The start hook outlives a single spawn, so the test that sets it
 * also removes it.
 */
#include "runner/core/spawn.h"

#include "platform/thread.h"
#include "runner/core/capture.h"
#include "runner/core/panic.h"
#include "runner/core/source_place.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner {
namespace {

TEST(SpawnTest, JoinTellsWhetherTheBodyReturnedOrAborted) {
    int ran = 0;
    JoinHandle ok = spawn_thread("returns", [&] { ran = 1; });
    EXPECT_TRUE(ok.joinable());
    EXPECT_TRUE(ok.join());
    EXPECT_FALSE(ok.joinable());
    EXPECT_EQ(ran, 1);

    auto buffer = std::make_shared<CaptureBuffer>();
    EXPECT_FALSE(spawn_thread("panics", [&] {
                     set_capture_sink(buffer);
                     panic("stop here");
                 }).join());
    // The search stops at the parenthesis because the thread id that follows differs from run to
    // run.
    EXPECT_NE(buffer->copy().find("\nthread 'panics' ("), std::string::npos);
}

// Reported at the call of spawn_thread, the nearest place in the caller's code; never inside the
// runner.
TEST(SpawnTest, AForeignExceptionIsStoppedAndReportedWhereTheThreadWasSpawned) {
    auto buffer = std::make_shared<CaptureBuffer>();
    const auto body = [&] {
        set_capture_sink(buffer);
        throw std::logic_error("not a panic");
    };
    // Passing this place explicitly lets the test know the exact line and column that the report
    // must show.
    const SourcePlace here = SourcePlace::current();
    EXPECT_FALSE(spawn_thread("throws", body, here).join());
    const SourceLocation where = SourceLocation::from(here);
    const std::string captured = buffer->copy();
    EXPECT_NE(captured.find("\nthread 'throws' ("), std::string::npos) << captured;
    EXPECT_NE(captured.find(") panicked at " + where.file + ":" + std::to_string(where.line) + ":" +
                            std::to_string(where.column) +
                            ":\nuncaught exception of type `std::logic_error`: not a panic\n"),
              std::string::npos)
        << captured;

    // By default the location is that of the call.
    buffer = std::make_shared<CaptureBuffer>();
    // The + 1 relies on the spawn_thread call standing on the very next line; anything put between
    // the two breaks the expectation.
    const auto call_line = SourcePlace::current().line() + 1;
    EXPECT_FALSE(spawn_thread("throws", body).join());
    EXPECT_NE(
        buffer->copy().find(") panicked at " + where.file + ":" + std::to_string(call_line) + ":"),
        std::string::npos)
        << buffer->copy();
}

// Short names are kept in place and longer ones on the heap; a thread renamed across that line
// shows its latest name, whole.
TEST(SpawnTest, ThreadNamesOfEveryLengthAreShownWhole) {
    // The last row has 5, 100, 64 and 80 characters on one thread, so leftovers of an earlier,
    // longer name would show.
    const std::vector<std::vector<std::string>> renamings = {
        {"t"},
        {std::string(64, 'a')},
        {std::string(65, 'b')},
        {std::string(300, 'c'), "short again"},
        {"short", std::string(100, 'd'), std::string(64, 'e'), std::string(80, 'f')},
    };
    for (const std::vector<std::string>& names : renamings) {
        std::vector<std::string> shown;
        spawn_thread("", [&] {
            for (const std::string& name : names) {
                set_current_thread_name(name);
                shown.push_back(current_thread_display_name());
            }
        }).join();
        EXPECT_EQ(shown, names);
    }
}

TEST(SpawnTest, ThreadsGetTheirNameAndTheTestStack) {
    std::string display;
    std::optional<std::string> system_name;
    std::size_t stack = 0;
    spawn_thread("a-rather-long-thread-name", [&] {
        display = current_thread_display_name();
        system_name = platform::current_thread_name();
        stack = platform::current_thread_stack_size();
    }).join();
    EXPECT_EQ(display, "a-rather-long-thread-name");
    ASSERT_TRUE(system_name.has_value());
    // rfind from position 0 is a prefix test, since the system may cut the name: Linux keeps 15
    // characters, here "a-rather-long-t".
    EXPECT_EQ(std::string("a-rather-long-thread-name").rfind(*system_name, 0), 0u);
    EXPECT_GE(stack, thread_stack_size());
}

TEST(SpawnTest, TheStartHookRunsOnTheStartingThreadAndItsResultOnTheNewOne) {
    std::string hook_ran_on;
    std::string prologue_ran_on;
    set_thread_start_hook([&] {
        hook_ran_on = current_thread_display_name();
        // The inner lambda refers to the test's own string, not to the hook's frame, so it can run
        // after the hook has returned.
        return [&] { prologue_ran_on = current_thread_display_name(); };
    });
    spawn_thread("started", [] {}).join();
    // The hook refers to locals of this test and must be gone before they are.
    set_thread_start_hook(nullptr);
    EXPECT_EQ(hook_ran_on, "main");
    EXPECT_EQ(prologue_ran_on, "started");

    prologue_ran_on.clear();
    spawn_thread("unhooked", [] {}).join();
    EXPECT_EQ(prologue_ran_on, "");
}

TEST(SpawnTest, DetachedThreadsRunOn) {
    std::promise<void> done;
    auto finished = done.get_future();
    JoinHandle handle = spawn_thread("detached", [&done] { done.set_value(); });
    handle.detach();
    EXPECT_FALSE(handle.joinable());
    // With the handle detached, only the future tells that the body ran; if it never did, the test
    // would hang here.
    finished.wait();
}

} // namespace
} // namespace runner
