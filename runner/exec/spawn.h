#pragma once

#include <functional>
#include <memory>
#include <string>

// Threads started from test code. A thread started by a thread that is capturing output starts
// with the same capture buffer (while the thread-start hook is installed), so its output and its
// failure report land in the test's captured output, also across generations of threads. An
// abort (Panic or foreign exception) is stopped at the thread's boundary and reported there.
namespace runner {

class JoinHandle {
public:
    JoinHandle();
    JoinHandle(JoinHandle&&) noexcept;
    JoinHandle& operator=(JoinHandle&&) noexcept;
    ~JoinHandle(); // detaches when neither joined nor detached

    // Waits for the thread; true when its body returned, false when it aborted.
    bool join();
    void detach();
    bool joinable() const;

    struct State;

private:
    friend JoinHandle spawn_thread(std::string name, std::function<void()> body);
    std::shared_ptr<State> m_state;
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Starts `body` on a new named thread (an empty name leaves the thread unnamed). Throws
// std::system_error when the thread cannot be made.
JoinHandle spawn_thread(std::string name, std::function<void()> body);

// The name that failure reports show for the calling thread: its runner-given name, else "main"
// for the process's main thread and "<unnamed>" otherwise.
std::string current_thread_display_name();

} // namespace runner
