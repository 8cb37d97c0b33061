#pragma once

#include "platform/thread.h"
#include "runner/core/source_place.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// Threads started from test code. A thread started by a thread that is capturing output starts
// with the same capture buffer (while the thread-start hook is installed), so its output and its
// failure report land in the test's captured output, also across generations of threads. An
// abort (Panic or foreign exception) is stopped at the thread's boundary and reported there.
namespace runner {

class JoinHandle {
public:
    JoinHandle() = default;
    // Dropping a handle that was neither joined nor detached detaches its thread.

    // Waits for the thread; true when its body returned with no failed check, false when it
    // aborted or a check of the expect_ kind failed on it.
    bool join();
    void detach();
    bool joinable() const;

    struct State;

private:
    friend JoinHandle spawn_thread(std::string name, std::function<void()> body, SourcePlace at);
    std::shared_ptr<State> m_state;
    platform::Thread m_thread;
};

// Starts `body` on a new named thread (an empty name leaves the thread unnamed) with the stack
// size of test threads. Throws std::system_error when the thread cannot be made. Failures of the
// body without a location of their own (an escaping exception, std::terminate) are reported at
// `at`, the call of spawn_thread. The thread works for the starting thread's test
// (current_test.h): a failure of its body fails that test, whatever the test does with join().
JoinHandle spawn_thread(std::string name, std::function<void()> body,
                        SourcePlace at = SourcePlace::current());

// The name that failure reports show for the calling thread: its runner-given name, else "main"
// for the process's main thread and "<unnamed>" otherwise.
std::string current_thread_display_name();
// The same name without allocating, for a signal handler; valid while the thread's name stays.
std::string_view current_thread_display_name_view() noexcept;

// Gives the calling thread the name that failure reports show (threads the runner makes itself).
void set_current_thread_name(std::string_view name);

// Marks the calling thread as the process's main thread. The thread that initialises the program's
// static objects counts as main without this.
void mark_main_thread();

// Called on the starting thread for every thread that spawn_thread makes; the function it returns
// (when not empty) runs first on the new thread. An empty hook removes the installed one.
using ThreadStartHook = std::function<std::function<void()>()>;
void set_thread_start_hook(ThreadStartHook hook);

// The hook under which a new thread starts with its starting thread's capture sink.
ThreadStartHook capture_inheriting_start_hook();

// The stack reserved for test threads and for spawn_thread: TESTRUN_MIN_STACK as a decimal byte
// count, read once per process, else 2 MiB.
std::size_t thread_stack_size();

} // namespace runner
