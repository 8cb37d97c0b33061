#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Threads with a name and a reserved stack size.
namespace platform {

class Thread {
public:
    // Starts `body` on a new thread whose stack reserves `stack_size` bytes (rounded up to what
    // the system accepts) and whose name is handed to the system: pthread_setname_np on POSIX
    // (cut to the 15 bytes Linux keeps), SetThreadDescription on Windows where the system has it.
    // Throws std::system_error when the thread cannot be made; a system limit on threads is
    // reported as std::errc::resource_unavailable_try_again on every platform.
    static Thread start(std::string_view name, std::size_t stack_size, std::function<void()> body);

    Thread() noexcept;
    Thread(Thread&&) noexcept;
    Thread& operator=(Thread&&) noexcept;
    // A thread that was neither joined nor detached is detached.
    ~Thread();

    bool joinable() const;
    void join();
    void detach();

    class Impl;

private:
    explicit Thread(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Runs `cleanup` on the calling thread when it ends, the last registered first, with the thread's
// storage still its own. The threads that Thread::start makes run them right after their body,
// on every platform; on POSIX any other thread but the main one (whose end is the process's) runs
// them as it ends, and so do Thread::start's threads for what registers after their body (a
// thread_local object's destructor); on Windows other threads never run them.
// A thread holds up to 16 on POSIX (std::length_error beyond). Per-thread state with a destructor
// goes through this instead of a thread_local object, because mingw-w64's emulated thread storage
// can be freed before such an object is destroyed, which then destroys freed memory.
void at_thread_exit(void (*cleanup)());

// The operating system's identifier of the calling thread (gettid, GetCurrentThreadId).
std::uint64_t current_thread_id();

// The name the system holds for the calling thread, when it has one.
std::optional<std::string> current_thread_name();

// The usable stack size of the calling thread, in bytes, as the system reports it.
std::size_t current_thread_stack_size();

} // namespace platform
