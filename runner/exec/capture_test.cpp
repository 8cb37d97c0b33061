/*
 * Checks that output printed on a thread lands in that thread's capture buffer, in order and with
 * insertions unbroken. The tests share one pattern: create a CaptureBuffer, set it as the sink
 * inside spawned threads, join them, and only then compare the text. Sinks belong to the calling
 * thread, so the gtest thread itself never captures. The thread start hook and the std stream
 * routing reach beyond one thread: a guard object clears the hook again, while the routing stays
 * in place once installed.
 */
#include "runner/exec/capture.h"

#include "runner/exec/panic.h"
#include "runner/exec/spawn.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner {
namespace {

// Installs the capture-inheriting start hook for one test.
class InheritingHook {
public:
    // The hook must be in place before the first spawn that should pass its sink on. It also
    // applies to threads started by other threads, which the two-generation test relies on.
    InheritingHook() { set_thread_start_hook(capture_inheriting_start_hook()); }
    // Clearing the hook keeps later tests independent of it; the last test expects that none is
    // set.
    ~InheritingHook() { set_thread_start_hook(nullptr); }
};

// A final newline adds no empty last entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(CaptureTest, PrintFunctionsAppendToTheThreadsSinkInOrder) {
    auto buffer = std::make_shared<CaptureBuffer>();
    spawn_thread("printer", [&] {
        // A new thread starts without a sink, so the previous one is null. The lambda may hold
        // buffer by reference because the join comes before the test leaves its scope.
        EXPECT_EQ(set_capture_sink(buffer), nullptr);
        print_out("out 1\n");
        print_err("err 1\n");
        print_out("out 2\n");
        EXPECT_EQ(set_capture_sink(nullptr), buffer);
        EXPECT_EQ(current_capture_sink(), nullptr);
    }).join();
    // Both print functions feed one buffer, so output and error lines keep the order of the calls.
    EXPECT_EQ(buffer->copy(), "out 1\nerr 1\nout 2\n");
}

// The scope clears the sink however it is left, so that a failed test's sink never catches what
// the thread prints next.
TEST(CaptureTest, ACaptureScopeClearsTheSinkAlsoWhenAnExceptionPasses) {
    auto buffer = std::make_shared<CaptureBuffer>();
    spawn_thread("scoped", [&] {
        {
            const CaptureScope scope(buffer);
            EXPECT_EQ(current_capture_sink(), buffer);
            print_out("inside\n");
        }
        EXPECT_EQ(current_capture_sink(), nullptr);
        try {
            // Nothing is printed in this second scope, so the buffer must still hold only
            // "inside\n" at the end.
            const CaptureScope scope(buffer);
            throw std::runtime_error("leaves the scope");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(current_capture_sink(), nullptr);
    }).join();
    EXPECT_EQ(buffer->copy(), "inside\n");
}

TEST(CaptureTest, StdStreamsReachTheSinkOfTheThreadThatPrints) {
    install_stream_capture();
    install_stream_capture(); // idempotent
    auto first = std::make_shared<CaptureBuffer>();
    auto second = std::make_shared<CaptureBuffer>();
    auto printer = [](CaptureRef sink, const std::string& tag) {
        // Captured by value, because the thread runs after printer's own parameters are gone.
        return [sink, tag] {
            set_capture_sink(sink);
            std::cout << tag << " cout " << 42 << '\n';
            std::cerr << tag << " cerr" << std::endl;
            // The flush in mid-chain ends an insertion but adds no bytes, so the text stays
            // "1.5\n".
            std::clog << tag << " clog " << 1.5 << std::flush << '\n';
        };
    };
    JoinHandle a = spawn_thread("a", printer(first, "A"));
    JoinHandle b = spawn_thread("b", printer(second, "B"));
    a.join();
    b.join();
    EXPECT_EQ(first->copy(), "A cout 42\nA cerr\nA clog 1.5\n");
    EXPECT_EQ(second->copy(), "B cout 42\nB cerr\nB clog 1.5\n");
}

// Many threads print through std::cout at once, some each into a buffer of its own, some into one
// shared buffer: every thread's output arrives in its order, and each insertion arrives whole
// (chained insertions of several threads may interleave in a shared buffer, as on a console). Run
// under ThreadSanitizer, this is the check that the streams' shared state is not raced on.
TEST(CaptureTest, ConcurrentStreamPrintingKeepsEveryInsertionWhole) {
    install_stream_capture();
    constexpr int threads = 6;
    constexpr int lines = 300;
    auto shared = std::make_shared<CaptureBuffer>();
    std::vector<CaptureRef> own;
    std::vector<JoinHandle> handles;
    for (int t = 0; t < threads; ++t) {
        // Odd threads get a buffer here too, which stays empty, so that own[t] can be indexed by
        // thread number.
        own.push_back(std::make_shared<CaptureBuffer>());
        CaptureRef sink = t % 2 == 0 ? own.back() : shared;
        handles.push_back(spawn_thread("printer", [sink, t] {
            set_capture_sink(sink);
            for (int i = 0; i < lines; ++i) {
                // Even threads may chain, since nobody else writes to their buffer. Odd threads
                // build the line first and insert it once; chained pieces could be split by
                // another thread in the shared buffer.
                if (t % 2 == 0)
                    std::cout << "thread " << t << " line " << i << std::endl;
                else
                    std::cout << "thread " + std::to_string(t) + " line " + std::to_string(i) +
                                     "\n";
                print_out("print " + std::to_string(t) + "\n");
            }
        }));
    }
    for (JoinHandle& handle : handles)
        EXPECT_TRUE(handle.join());

    for (int t = 0; t < threads; t += 2) {
        const std::vector<std::string> got = lines_of(own[t]->copy());
        // Two lines per round make 600. This has to be an ASSERT, since the loop below indexes up
        // to got[599].
        ASSERT_EQ(got.size(), 2u * lines);
        for (int i = 0; i < lines; ++i) {
            EXPECT_EQ(got[2 * i], "thread " + std::to_string(t) + " line " + std::to_string(i));
            EXPECT_EQ(got[2 * i + 1], "print " + std::to_string(t));
        }
    }
    // The order between threads is not fixed, so the shared lines are compared by count instead of
    // position.
    std::multiset<std::string> mixed;
    for (const std::string& line : lines_of(shared->copy()))
        mixed.insert(line);
    // Three odd threads with two lines in each of 300 rounds: 6 / 2 * 2 * 300 = 1800.
    EXPECT_EQ(mixed.size(), static_cast<std::size_t>(threads / 2 * 2 * lines));
    for (int t = 1; t < threads; t += 2) {
        EXPECT_EQ(mixed.count("print " + std::to_string(t)), static_cast<std::size_t>(lines));
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(mixed.count("thread " + std::to_string(t) + " line " + std::to_string(i)),
                      1u);
    }
}

// Output and failure reports of threads that a capturing thread starts, and of the threads those
// start, land in the first thread's buffer.
TEST(CaptureTest, ThreadsInheritTheCaptureSinkAcrossTwoGenerations) {
    InheritingHook hook;
    auto buffer = std::make_shared<CaptureBuffer>();
    // Both flags start as true, so only a join that reported failure can make them false.
    bool child_returned = true;
    bool grandchild_returned = true;
    spawn_thread("test-thread", [&] {
        set_capture_sink(buffer);
        print_out("parent\n");
        JoinHandle child = spawn_thread("child", [&] {
            print_out("child\n");
            JoinHandle grandchild = spawn_thread("", [] {
                print_out("grandchild\n");
                panic("grandchild failed");
            });
            // Joining before the child's own panic puts the grandchild's report first in the
            // buffer.
            grandchild_returned = grandchild.join();
            panic("child failed");
        });
        child_returned = child.join();
    }).join();
    EXPECT_FALSE(child_returned);
    EXPECT_FALSE(grandchild_returned);

    const std::string captured = buffer->copy();
    // rfind with position 0 matches only at the start, making this a prefix check. It stops at the
    // parenthesis, so what follows there is not compared.
    EXPECT_EQ(captured.rfind("parent\nchild\ngrandchild\n\nthread '<unnamed>' (", 0), 0u)
        << captured;
    EXPECT_NE(captured.find("\ngrandchild failed\n"), std::string::npos);
    EXPECT_NE(captured.find("\nthread 'child' ("), std::string::npos);
    EXPECT_NE(captured.find("\nchild failed\n"), std::string::npos);
}

TEST(CaptureTest, WithoutTheHookNewThreadsDoNotCapture) {
    auto buffer = std::make_shared<CaptureBuffer>();
    // Starts non-null, so a null at the end proves that the child ran and found no sink.
    CaptureRef seen = buffer;
    spawn_thread("test-thread", [&] {
        set_capture_sink(buffer);
        spawn_thread("child", [&] { seen = current_capture_sink(); }).join();
    }).join();
    EXPECT_EQ(seen, nullptr);
}

} // namespace
} // namespace runner
