#pragma once

#include <atomic>
#include <cstddef>
#include <sys/types.h>

// Thread stacks that the POSIX thread implementation maps itself and hands on from a joined
// thread to the next one. glibc gives most of a stack of its own making back to the system as the
// thread ends (madvise): a system call, a TLB shootdown on every processor that runs the process,
// and page faults in the next thread that gets the stack. A runner that starts a thread for each
// test pays that for every test; a stack of ours is left as it is.
namespace platform::posix {

// What the thread on a stack tells the pool, on the page below the stack.
struct ThreadRecord {
    // Its system id, written as it starts (0 before).
    std::atomic<pid_t> id{0};
    // Set as the thread's own code ends: everything it did on the stack before is seen by whoever
    // reads this, and only the system's end of the thread remains.
    std::atomic<bool> done{false};

    void reset() {
        id.store(0, std::memory_order_relaxed);
        done.store(false, std::memory_order_relaxed);
    }
};

// One mapping: a guard page, a signal stack for reporting a fault of the thread (a stack overflow
// included), a guard page that faults on overflow, the page of the thread's record, then the stack
// handed to the thread. The system keeps the thread's storage and control block at the top of a
// stack it is given; they come on top of the bytes asked for, as they do in a stack the system
// makes itself.
class ThreadStack {
public:
    ThreadStack() = default;
    // Maps a new stack with `frames` bytes for the thread's frames, a multiple of the page size;
    // throws std::system_error.
    explicit ThreadStack(std::size_t frames);
    ThreadStack(ThreadStack&& other) noexcept;
    ThreadStack& operator=(ThreadStack&& other) noexcept;
    ThreadStack(const ThreadStack&) = delete;
    ThreadStack& operator=(const ThreadStack&) = delete;
    ~ThreadStack();

    // What pthread_attr_setstack takes.
    void* base() const;
    std::size_t size() const;
    std::size_t frames() const { return m_frames; }
    // Outside the part the thread runs on: the pool tells from it when a detached thread has
    // ended.
    ThreadRecord& record() const;
    // Room on the same page for what the thread reads as it starts, so that it is neither
    // allocated nor freed on the heap: `start_area_size` bytes, aligned for any type.
    void* start_area() const;
    static constexpr std::size_t start_area_size = 256;
    // The alternate signal stack for the thread (sigaltstack), `signal_stack_size()` bytes.
    void* signal_stack() const;
    static std::size_t signal_stack_size();

private:
    // The rest of the layout follows from these two and the page size.
    char* m_mapping = nullptr;
    std::size_t m_frames = 0;
};

// The system's page size.
std::size_t page_size();

// A stack with `frames` bytes for frames, reused when a joined thread left one of that kind;
// throws std::system_error when a new one cannot be mapped.
ThreadStack take_thread_stack(std::size_t frames);

// The stack of a joined thread, for the next one.
void return_thread_stack(ThreadStack stack);

// The stack of a detached thread, kept for the next thread once its thread has ended (the pool
// looks whenever a stack is taken).
void adopt_detached_stack(ThreadStack stack);

} // namespace platform::posix
