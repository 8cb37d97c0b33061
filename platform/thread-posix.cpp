#include "platform/thread.h"

#include "platform/fatal.h"
#include "platform/fd-posix.h"
#include "platform/thread_stack-posix.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace platform {

class Thread::Impl {
public:
    pthread_t handle{};
    posix::ThreadStack stack;
};

namespace {

// The name as Linux keeps it: 15 bytes and a terminating zero. A cut inside a UTF-8 sequence would
// leave invalid text.
using SystemThreadName = std::array<char, 16>;

SystemThreadName system_thread_name(std::string_view name) {
    std::size_t end = name.size();
    if (end >= sizeof(SystemThreadName)) {
        end = sizeof(SystemThreadName) - 1;
        while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) {
            --end;
        }
    }
    SystemThreadName kept{};
    name.copy(kept.data(), end);
    return kept;
}

std::size_t accepted_stack_size(std::size_t requested) {
    const std::size_t page = posix::page_size();
    const std::size_t least = std::max(requested, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    if (least > std::numeric_limits<std::size_t>::max() - (page - 1)) {
        throw std::system_error(EINVAL, std::system_category(), "thread stack size");
    }
    return (least + page - 1) / page * page;
}

// The calling thread's cleanups, in a table with no destructor of its own: a thread_local object
// with one costs every thread a registration with the C++ runtime, and a vector an allocation, a
// tenth of the work of starting and ending a runner's test thread. A key of the system's thread
// storage runs them: the system calls its destructor as the thread ends, once it holds a value.
constexpr std::size_t cleanup_capacity = 16;
thread_local void (*t_cleanups[cleanup_capacity])() = {};
thread_local std::size_t t_cleanup_count = 0;

// Set on the threads that Thread::start makes while their body runs: they run their cleanups
// themselves once the body has returned, which spares them the system's pass over its thread
// storage as they end. Other threads, and what registers after that point, go through the key.
thread_local bool t_runs_own_cleanups = false;

void run_exit_cleanups(void*) {
    // A cleanup may register another; it runs in turn.
    while (t_cleanup_count > 0) {
        void (*cleanup)() = t_cleanups[--t_cleanup_count];
        cleanup();
    }
}

pthread_key_t exit_cleanup_key() {
    static const pthread_key_t key = [] {
        pthread_key_t created;
        if (const int error = ::pthread_key_create(&created, &run_exit_cleanups)) {
            throw std::system_error(error, std::system_category(), "thread exit key");
        }
        return created;
    }();
    return key;
}

class OwnCleanups {
public:
    OwnCleanups() { t_runs_own_cleanups = true; }
    OwnCleanups(const OwnCleanups&) = delete;
    OwnCleanups& operator=(const OwnCleanups&) = delete;
    ~OwnCleanups() {
        run_exit_cleanups(nullptr);
        t_runs_own_cleanups = false;
    }
};

struct Start {
    SystemThreadName name;
    std::function<void()> body;
    posix::ThreadRecord* record;
    void* signal_stack;
};

// Marks the thread's own code done for the stack pool, as the last thing it does.
class MarksDone {
public:
    explicit MarksDone(posix::ThreadRecord& record) : m_record(record) {}
    MarksDone(const MarksDone&) = delete;
    MarksDone& operator=(const MarksDone&) = delete;
    ~MarksDone() { m_record.done.store(true, std::memory_order_release); }

private:
    posix::ThreadRecord& m_record;
};

// Makes `stack`, on the stack's mapping, the calling thread's alternate signal stack, unless the
// thread has one already: a sanitizer's, which its runtime unmaps as the thread ends (whatever
// stack is the thread's then) and which serves as well. The setting ends with the thread.
void use_signal_stack(void* stack) {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = posix::ThreadStack::signal_stack_size();
    ::sigaltstack(&alternate, nullptr);
}

// An exception escaping the body ends the process through std::terminate, as with std::thread.
void* thread_main(void* argument) {
    Start& start = *static_cast<Start*>(argument);
    start.record->id.store(::gettid(), std::memory_order_relaxed);
    const MarksDone marks_done(*start.record);
    // A fault of this thread, an overflow of its stack included, can then still be reported.
    if (fatal_endings_observed())
        use_signal_stack(start.signal_stack);
    if (start.name[0] != '\0') {
        // Only a name over 15 bytes could be refused, and system_thread_name has cut it.
        ::pthread_setname_np(::pthread_self(), start.name.data());
    }
    // Made before the body, so that it runs the cleanups after the body is gone, also when
    // pthread_exit unwinds the thread.
    const OwnCleanups cleanups;
    const std::function<void()> body = std::move(start.body);
    start.~Start();
    body();
    return nullptr;
}

class ThreadAttributes {
public:
    ThreadAttributes() {
        if (const int error = ::pthread_attr_init(&m_attr)) {
            throw std::system_error(error, std::system_category(), "thread attributes");
        }
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
    ~ThreadAttributes() { ::pthread_attr_destroy(&m_attr); }
    pthread_attr_t* get() { return &m_attr; }

private:
    pthread_attr_t m_attr;
};

} // namespace

Thread Thread::start(std::string_view name, std::size_t stack_size, std::function<void()> body) {
    auto impl = std::make_unique<Impl>();
    impl->stack = posix::take_thread_stack(accepted_stack_size(stack_size));
    ThreadAttributes attributes;
    if (const int error =
            ::pthread_attr_setstack(attributes.get(), impl->stack.base(), impl->stack.size())) {
        throw std::system_error(error, std::system_category(), "thread stack size");
    }
    // A SIGPIPE block that the creator holds for its own writes is not the new thread's.
    if (const sigset_t* mask = posix::mask_before_pipe_guard()) {
        if (const int error = ::pthread_attr_setsigmask_np(attributes.get(), mask)) {
            throw std::system_error(error, std::system_category(), "thread signal mask");
        }
    }
    impl->stack.record().reset();
    // The start record lives beside the stack, which outlives the thread's reading of it.
    static_assert(sizeof(Start) <= posix::ThreadStack::start_area_size);
    Start* const start =
        new (impl->stack.start_area()) Start{system_thread_name(name), std::move(body),
                                             &impl->stack.record(), impl->stack.signal_stack()};
    // EAGAIN, the system's thread limit, compares equal to errc::resource_unavailable_try_again.
    if (const int error = ::pthread_create(&impl->handle, attributes.get(), &thread_main, start)) {
        start->~Start();
        posix::return_thread_stack(std::move(impl->stack));
        throw std::system_error(error, std::system_category(), "cannot start thread");
    }
    return Thread(std::move(impl));
}

Thread::Thread() noexcept = default;
Thread::Thread(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        if (joinable()) {
            detach();
        }
        m_impl = std::move(other.m_impl);
    }
    return *this;
}

Thread::~Thread() {
    if (joinable()) {
        detach();
    }
}

bool Thread::joinable() const {
    return m_impl != nullptr;
}

void Thread::join() {
    if (!joinable()) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "thread not joinable");
    }
    if (const int error = ::pthread_join(m_impl->handle, nullptr)) {
        throw std::system_error(error, std::system_category(), "join thread");
    }
    posix::return_thread_stack(std::move(m_impl->stack));
    m_impl.reset();
}

void Thread::detach() {
    if (!joinable()) {
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "thread not joinable");
    }
    // pthread_detach fails only for a handle that is no joinable thread, which m_impl rules out.
    ::pthread_detach(m_impl->handle);
    posix::adopt_detached_stack(std::move(m_impl->stack));
    m_impl.reset();
}

void at_thread_exit(void (*cleanup)()) {
    if (t_cleanup_count == cleanup_capacity) {
        throw std::length_error("more than 16 exit cleanups on one thread");
    }
    if (t_cleanup_count == 0 && !t_runs_own_cleanups) {
        // Any value but null has the system call the key's destructor at the thread's end.
        if (const int error = ::pthread_setspecific(exit_cleanup_key(), &t_cleanup_count)) {
            throw std::system_error(error, std::system_category(), "thread exit key");
        }
    }
    t_cleanups[t_cleanup_count++] = cleanup;
}

std::uint64_t current_thread_id() {
    return static_cast<std::uint64_t>(::gettid());
}

std::optional<std::string> current_thread_name() {
    char name[16] = {};
    if (const int error = ::pthread_getname_np(::pthread_self(), name, sizeof name)) {
        throw std::system_error(error, std::system_category(), "thread name");
    }
    if (name[0] == '\0') {
        return std::nullopt;
    }
    return std::string(name);
}

std::size_t current_thread_stack_size() {
    pthread_attr_t attributes;
    if (const int error = ::pthread_getattr_np(::pthread_self(), &attributes)) {
        throw std::system_error(error, std::system_category(), "thread attributes");
    }
    std::size_t size = 0;
    const int error = ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
    if (error != 0) {
        throw std::system_error(error, std::system_category(), "thread stack size");
    }
    return size;
}

} // namespace platform
