#include "platform/thread.h"

#include "platform/stdio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace platform {
namespace {

// A count-down gate like std::latch, on a mutex and a condition variable: the mingw-w64 runtime's
// std::latch waits through its atomic-wait pool, which can miss a wake-up and hang the test.
class Gate {
public:
    explicit Gate(int count) : m_count(count) {}

    void count_down() {
        const std::lock_guard lock(m_mutex);
        if (--m_count <= 0)
            m_open.notify_all();
    }
    void wait() {
        std::unique_lock lock(m_mutex);
        m_open.wait(lock, [this] { return m_count <= 0; });
    }
    void arrive_and_wait() {
        count_down();
        wait();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_open;
    int m_count;
};

struct ThreadCase {
    std::string label;
    std::string name;
    std::size_t stack_size;
    std::string posix_name; // what Linux keeps: at most 15 bytes, cut at a character boundary
};

const std::vector<ThreadCase> thread_cases{
    {"Short", "short", 256 * 1024, "short"},
    {"FifteenBytes", "exactly15bytes!", 1024 * 1024, "exactly15bytes!"},
    {"LongNameIsCut", "a_name_longer_than_fifteen", 2 * 1024 * 1024, "a_name_longer_t"},
    {"CutKeepsCharactersWhole", "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 100'000,
     "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"},
    {"OddStackSize", "odd", 3 * 1024 * 1024 + 17, "odd"},
    {"TinyStack", "tiny", 1, "tiny"},
};

class NamedThread : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(NamedThread, SeesItsNameAndStack) {
    const ThreadCase& test = GetParam();
    std::optional<std::string> name;
    std::size_t stack = 0;
    std::uint64_t id = 0;
    Thread thread = Thread::start(test.name, test.stack_size, [&] {
        name = current_thread_name();
        stack = current_thread_stack_size();
        id = current_thread_id();
    });
    EXPECT_TRUE(thread.joinable());
    thread.join();
    EXPECT_FALSE(thread.joinable());

#ifdef _WIN32
    EXPECT_EQ(name, test.name);
#else
    EXPECT_EQ(name, test.posix_name);
#endif
    EXPECT_GE(stack, test.stack_size);
    EXPECT_NE(id, current_thread_id());
}

INSTANTIATE_TEST_SUITE_P(Platform, NamedThread, ::testing::ValuesIn(thread_cases),
                         [](const auto& info) { return info.param.label; });

TEST(Thread, IdsDifferBetweenLiveThreads) {
    Gate all_running(3);
    std::uint64_t first = 0;
    std::uint64_t second = 0;
    auto body = [&all_running](std::uint64_t& id) {
        return [&all_running, &id] {
            id = current_thread_id();
            all_running.arrive_and_wait();
        };
    };
    Thread a = Thread::start("a", 64 * 1024, body(first));
    Thread b = Thread::start("b", 64 * 1024, body(second));
    all_running.arrive_and_wait();
    a.join();
    b.join();
    const std::set<std::uint64_t> ids{first, second, current_thread_id()};
    EXPECT_EQ(ids.size(), 3u);
}

TEST(Thread, JoinWaitsForTheBody) {
    std::atomic<bool> done{false};
    Thread thread = Thread::start("joined", 64 * 1024, [&done] {
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        done = true;
    });
    thread.join();
    EXPECT_TRUE(done.load());
    EXPECT_THROW(thread.join(), std::system_error);
}

TEST(Thread, DetachedAndDroppedThreadsRunOn) {
    Gate release(1);
    std::promise<std::string> detached_result;
    std::promise<std::string> dropped_result;
    Thread detached = Thread::start("detached", 64 * 1024, [&] {
        release.wait();
        detached_result.set_value(current_thread_name().value_or(""));
    });
    detached.detach();
    EXPECT_FALSE(detached.joinable());
    {
        Thread dropped = Thread::start("dropped", 64 * 1024, [&] {
            release.wait();
            dropped_result.set_value("ran");
        });
        Thread replaced = Thread::start("replaced", 64 * 1024, [] {});
        replaced = std::move(dropped); // detaches the finished "replaced" thread
        EXPECT_TRUE(replaced.joinable());
    } // destroying a joinable thread detaches it
    release.count_down();
    EXPECT_EQ(detached_result.get_future().get(), "detached");
    EXPECT_EQ(dropped_result.get_future().get(), "ran");
}

// Fills most of the calling thread's stack with `pattern`, waits at `hold`, and says whether the
// bytes are still the pattern: another thread running on the same stack would have changed them.
[[gnu::noinline]] bool stack_keeps_pattern(unsigned char pattern, Gate& hold) {
    volatile unsigned char bytes[96 * 1024];
    for (auto& byte : bytes)
        byte = pattern;
    hold.arrive_and_wait();
    for (const auto& byte : bytes) {
        if (byte != pattern)
            return false;
    }
    return true;
}

// Threads start in every order of joined, detached and dropped threads, each using most of its
// stack at the same time as the others: no two ever share one, also when stacks are handed on
// from threads that have ended.
TEST(Thread, LiveThreadsNeverShareAStack) {
    constexpr std::size_t stack_size = 256 * 1024;
    for (int round = 0; round < 3; ++round) {
        constexpr int detached_count = 4;
        constexpr int joined_count = 4;
        Gate hold(detached_count + joined_count);
        std::atomic<int> intact{0};
        std::atomic<int> detached_done{0};
        for (int i = 0; i < detached_count; ++i) {
            Thread::start("detached", stack_size, [&, i] {
                if (stack_keeps_pattern(static_cast<unsigned char>(0x10 + i), hold))
                    ++intact;
                ++detached_done;
            }).detach();
        }
        std::vector<Thread> joined;
        for (int i = 0; i < joined_count; ++i) {
            joined.push_back(Thread::start("joined", stack_size, [&, i] {
                if (stack_keeps_pattern(static_cast<unsigned char>(0x80 + i), hold))
                    ++intact;
            }));
        }
        for (Thread& thread : joined)
            thread.join();
        while (detached_done.load() < detached_count)
            std::this_thread::yield();
        EXPECT_EQ(intact.load(), detached_count + joined_count) << "round " << round;
    }
}

// What the exit cleanups saw: the order they ran in and whether the thread's storage was still its
// own (a thread_local set by the body still holds its value).
std::vector<int> g_cleanup_order;
thread_local int t_marker = 0;

// Cleanups run when the thread ends, last registered first, while its thread storage is intact.
TEST(Thread, ExitCleanupsRunAtTheEndLastFirst) {
    g_cleanup_order.clear();
    Thread thread = Thread::start("cleanups", 0, [] {
        t_marker = 7;
        at_thread_exit([] { g_cleanup_order.push_back(t_marker * 10 + 1); });
        at_thread_exit([] { g_cleanup_order.push_back(t_marker * 10 + 2); });
        g_cleanup_order.push_back(0);
    });
    thread.join();
    EXPECT_EQ(g_cleanup_order, (std::vector<int>{0, 72, 71}));
}

#ifndef _WIN32
// A body that ends its thread early still has its cleanups run, and so does a thread_local
// object's destructor that registers one after the body has returned.
struct RegistersAtItsEnd {
    ~RegistersAtItsEnd() {
        at_thread_exit([] { g_cleanup_order.push_back(3); });
    }
};
thread_local RegistersAtItsEnd t_registers_at_its_end;

TEST(Thread, ExitCleanupsRunAfterPthreadExitAndLateRegistrations) {
    g_cleanup_order.clear();
    Thread::start("exits", 0, [] {
        at_thread_exit([] { g_cleanup_order.push_back(1); });
        ::pthread_exit(nullptr);
    }).join();
    Thread::start("late", 0, [] {
        (void)&t_registers_at_its_end; // made on this thread, destroyed as it ends
        at_thread_exit([] { g_cleanup_order.push_back(2); });
    }).join();
    EXPECT_EQ(g_cleanup_order, (std::vector<int>{1, 2, 3}));
}
#endif

TEST(Thread, DefaultThreadIsNotJoinable) {
    Thread thread;
    EXPECT_FALSE(thread.joinable());
    EXPECT_THROW(thread.join(), std::system_error);
    EXPECT_THROW(thread.detach(), std::system_error);
}

TEST(Thread, ImpossibleStackSizeThrows) {
    bool ran = false;
    EXPECT_THROW(
        Thread::start("huge", std::numeric_limits<std::size_t>::max(), [&ran] { ran = true; }),
        std::system_error);
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace platform

#ifndef _WIN32
// The SIGPIPE block that a BrokenPipeGuard holds on the creating thread stays there: a thread
// started under it gets the mask from before the guard, and the guard lets go at its end.
TEST(Thread, ThreadsStartedUnderABrokenPipeGuardDoNotInheritItsBlock) {
    const auto blocks_sigpipe = [] {
        sigset_t mask;
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        return sigismember(&mask, SIGPIPE) == 1;
    };
    ASSERT_FALSE(blocks_sigpipe());
    bool in_thread = true;
    {
        const platform::BrokenPipeGuard guard;
        EXPECT_TRUE(blocks_sigpipe());
        platform::Thread thread =
            platform::Thread::start("pipe-mask", 256 * 1024, [&] { in_thread = blocks_sigpipe(); });
        thread.join();
    }
    EXPECT_FALSE(in_thread);
    EXPECT_FALSE(blocks_sigpipe());
}
#endif
