#include "runner/core/capture.h"

#include "platform/temp_dir.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace runner {
namespace {

// Installs the capture-inheriting start hook for one test.
class InheritingHook {
public:
    InheritingHook() { set_thread_start_hook(capture_inheriting_start_hook()); }
    ~InheritingHook() { set_thread_start_hook(nullptr); }
};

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
        EXPECT_EQ(set_capture_sink(buffer), nullptr);
        print_out("out 1\n");
        print_err("err 1\n");
        print_out("out 2\n");
        EXPECT_EQ(set_capture_sink(nullptr), buffer);
        EXPECT_EQ(current_capture_sink(), nullptr);
    }).join();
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
        return [sink, tag] {
            set_capture_sink(sink);
            std::cout << tag << " cout " << 42 << '\n';
            std::cerr << tag << " cerr" << std::endl;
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
// Threads that print into one buffer past its memory limit: each thread's lines come back whole
// and in its order, from the file and the memory after it.
TEST(CaptureTest, ThreadsPrintingPastTheMemoryLimitLoseAndReorderNothing) {
    const platform::TempDir dir = platform::TempDir::create("capture_test_");
    const SpillPolicy policy{4096, dir.path()};
    constexpr int threads = 4;
    constexpr int lines = 3000;
    auto buffer = std::make_shared<CaptureBuffer>(policy);
    std::vector<JoinHandle> handles;
    for (int t = 0; t < threads; ++t) {
        handles.push_back(spawn_thread("printer", [buffer, t] {
            const CaptureScope scope(buffer);
            for (int i = 0; i < lines; ++i)
                print_out("thread " + std::to_string(t) + " line " + std::to_string(i) + "\n");
        }));
    }
    for (JoinHandle& handle : handles)
        EXPECT_TRUE(handle.join());
    const CapturedOutput output = buffer->take();
    EXPECT_TRUE(output.spilled());
    std::vector<int> next(threads, 0);
    for (const std::string& line : lines_of(output.to_string())) {
        int t = -1;
        int i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
        ASSERT_TRUE(t >= 0 && t < threads) << line;
        EXPECT_EQ(i, next[t]++) << line;
    }
    EXPECT_EQ(next, std::vector<int>(threads, lines));
    EXPECT_TRUE(buffer->take().empty()); // taken: the buffer goes on empty
}

TEST(CaptureTest, ConcurrentStreamPrintingKeepsEveryInsertionWhole) {
    install_stream_capture();
    constexpr int threads = 6;
    constexpr int lines = 300;
    auto shared = std::make_shared<CaptureBuffer>();
    std::vector<CaptureRef> own;
    std::vector<JoinHandle> handles;
    for (int t = 0; t < threads; ++t) {
        own.push_back(std::make_shared<CaptureBuffer>());
        CaptureRef sink = t % 2 == 0 ? own.back() : shared;
        handles.push_back(spawn_thread("printer", [sink, t] {
            set_capture_sink(sink);
            for (int i = 0; i < lines; ++i) {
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
        ASSERT_EQ(got.size(), 2u * lines);
        for (int i = 0; i < lines; ++i) {
            EXPECT_EQ(got[2 * i], "thread " + std::to_string(t) + " line " + std::to_string(i));
            EXPECT_EQ(got[2 * i + 1], "print " + std::to_string(t));
        }
    }
    std::multiset<std::string> mixed;
    for (const std::string& line : lines_of(shared->copy()))
        mixed.insert(line);
    EXPECT_EQ(mixed.size(), static_cast<std::size_t>(threads / 2 * 2 * lines));
    for (int t = 1; t < threads; t += 2) {
        EXPECT_EQ(mixed.count("print " + std::to_string(t)), static_cast<std::size_t>(lines));
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(mixed.count("thread " + std::to_string(t) + " line " + std::to_string(i)),
                      1u);
    }
}

// A stream buffer whose reading stops until it is let go: inserted into std::cout, it holds the
// insertion open for as long as the test wants.
class HeldBuf final : public std::streambuf {
public:
    std::promise<void> entered;
    std::promise<void> release;

protected:
    int_type underflow() override {
        if (m_given)
            return traits_type::eof();
        entered.set_value();
        release.get_future().wait();
        m_given = true;
        m_byte = '\n';
        setg(&m_byte, &m_byte, &m_byte + 1);
        return traits_type::to_int_type(m_byte);
    }

private:
    bool m_given = false;
    char m_byte = 0;
};

// A capturing thread's insertion waits for nobody: not for an insertion into the process's stream
// that another thread holds open.
TEST(CaptureTest, ACapturingThreadPrintsWhileAnotherThreadsInsertionIsOpen) {
    install_stream_capture();
    HeldBuf held;
    std::thread holder([&held] { std::cout << &held; }); // no sink: the process's stream
    held.entered.get_future().wait();
    auto buffer = std::make_shared<CaptureBuffer>();
    auto printed = std::async(std::launch::async, [buffer] {
        set_capture_sink(buffer);
        std::cout << "captured " << 42 << std::endl;
        set_capture_sink(nullptr);
    });
    const bool done = printed.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    held.release.set_value();
    holder.join();
    printed.wait();
    EXPECT_TRUE(done) << "the capturing thread waited for the other thread's insertion";
    EXPECT_EQ(buffer->copy(), "captured 42\n");
}

// Output and failure reports of threads that a capturing thread starts, and of the threads those
// start, land in the first thread's buffer.
TEST(CaptureTest, ThreadsInheritTheCaptureSinkAcrossTwoGenerations) {
    InheritingHook hook;
    auto buffer = std::make_shared<CaptureBuffer>();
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
            grandchild_returned = grandchild.join();
            panic("child failed");
        });
        child_returned = child.join();
    }).join();
    EXPECT_FALSE(child_returned);
    EXPECT_FALSE(grandchild_returned);

    const std::string captured = buffer->copy();
    EXPECT_EQ(captured.rfind("parent\nchild\ngrandchild\n\nthread '<unnamed>' (", 0), 0u)
        << captured;
    EXPECT_NE(captured.find("\ngrandchild failed\n"), std::string::npos);
    EXPECT_NE(captured.find("\nthread 'child' ("), std::string::npos);
    EXPECT_NE(captured.find("\nchild failed\n"), std::string::npos);
}

TEST(CaptureTest, WithoutTheHookNewThreadsDoNotCapture) {
    auto buffer = std::make_shared<CaptureBuffer>();
    CaptureRef seen = buffer;
    spawn_thread("test-thread", [&] {
        set_capture_sink(buffer);
        spawn_thread("child", [&] { seen = current_capture_sink(); }).join();
    }).join();
    EXPECT_EQ(seen, nullptr);
}

// One test thread's formatted printing: what it writes for line i, and what that must read.
struct FormattedPrinter {
    const char* name;
    std::function<void(int)> print;
    std::function<std::string(int)> expected;
};

// Threads print through their own streams at once, each with other manipulators and into a
// capture buffer of its own, while one more prints plain decimals through std::cout: no thread's
// formatting reaches another's lines, std::cout's included. Under ThreadSanitizer this is also the
// check that the format states are not shared.
TEST(ThreadStreamTest, ConcurrentFormattedPrintingKeepsEachThreadsFormat) {
    install_stream_capture();
    constexpr int lines = 400;
    const std::vector<FormattedPrinter> printers = {
        {"hex",
         [](int i) { thread_out() << std::hex << std::setw(8) << std::setfill('0') << i << '\n'; },
         [](int i) {
             std::ostringstream line;
             line << std::hex << std::setw(8) << std::setfill('0') << i;
             return line.str();
         }},
        {"bool",
         [](int i) {
             thread_out() << std::boolalpha << (i % 2 == 0) << ' ' << std::setprecision(3)
                          << 3.14159 << ' ' << i << '\n';
         },
         [](int i) {
             return std::string(i % 2 == 0 ? "true" : "false") + " 3.14 " + std::to_string(i);
         }},
        {"err",
         [](int i) {
             thread_err() << std::showpos << std::left << std::setw(6) << std::setfill('.') << i
                          << std::scientific << std::uppercase << 1500.0 << std::endl;
         },
         [](int i) {
             std::string number = "+" + std::to_string(i);
             number.resize(6, '.');
             return number + "+1.500000E+03";
         }},
        {"cout", [](int i) { std::cout << i << ' ' << 0.5 << ' ' << true << '\n'; },
         [](int i) { return std::to_string(i) + " 0.5 1"; }},
    };
    std::vector<CaptureRef> buffers;
    std::vector<JoinHandle> handles;
    for (const FormattedPrinter& printer : printers) {
        buffers.push_back(std::make_shared<CaptureBuffer>());
        handles.push_back(spawn_thread(printer.name, [&printer, sink = buffers.back()] {
            const CaptureScope scope(sink);
            for (int i = 0; i < lines; ++i)
                printer.print(i);
        }));
    }
    for (JoinHandle& handle : handles)
        EXPECT_TRUE(handle.join());

    for (std::size_t p = 0; p < printers.size(); ++p) {
        SCOPED_TRACE(printers[p].name);
        const std::vector<std::string> got = lines_of(buffers[p]->copy());
        ASSERT_EQ(got.size(), static_cast<std::size_t>(lines));
        for (int i = 0; i < lines; ++i)
            EXPECT_EQ(got[i], printers[p].expected(i));
    }
    EXPECT_EQ(lines_of(buffers[0]->copy())[255], "000000ff");
    EXPECT_EQ(lines_of(buffers[2]->copy())[12], "+12...+1.500000E+03");
}

// Several threads pad their lines into one shared buffer: each insertion, fill characters and
// all, arrives in one piece, so every line holds one thread's fill character only.
TEST(ThreadStreamTest, EachInsertionArrivesWhole) {
    constexpr int lines = 300;
    const std::string fills = "abcd";
    auto shared = std::make_shared<CaptureBuffer>();
    std::vector<JoinHandle> handles;
    for (const char fill : fills) {
        handles.push_back(spawn_thread("padder", [shared, fill] {
            const CaptureScope scope(shared);
            thread_out() << std::setfill(fill);
            for (int i = 0; i < lines; ++i)
                thread_out() << std::setw(40) << (std::to_string(i) + "\n");
        }));
    }
    for (JoinHandle& handle : handles)
        EXPECT_TRUE(handle.join());

    std::multiset<std::string> got;
    for (const std::string& line : lines_of(shared->copy()))
        got.insert(line);
    EXPECT_EQ(got.size(), fills.size() * lines);
    for (const char fill : fills) {
        for (int i = 0; i < lines; ++i) {
            const std::string number = std::to_string(i);
            EXPECT_EQ(got.count(std::string(39 - number.size(), fill) + number), 1u)
                << fill << " " << i;
        }
    }
}

// A thread keeps its format from one use of its stream to the next; a thread started later, also
// on a thread started by the same parent, begins with the default format, and so does std::cout.
TEST(ThreadStreamTest, FormatStateStaysWithItsThread) {
    const std::ios_base::fmtflags cout_flags = std::cout.flags();
    const std::streamsize cout_precision = std::cout.precision();
    const char cout_fill = std::cout.fill();
    auto first = std::make_shared<CaptureBuffer>();
    auto later = std::make_shared<CaptureBuffer>();
    const std::ostream* first_out = nullptr;
    spawn_thread("first", [&] {
        const CaptureScope scope(first);
        first_out = &thread_out();
        EXPECT_NE(&thread_out(), &thread_err());
        thread_out() << std::hex << std::uppercase << std::boolalpha << std::setfill('*')
                     << std::setprecision(2) << std::showpoint;
        thread_err() << std::oct;
        EXPECT_EQ(&thread_out(), first_out);
        thread_out() << std::setw(4) << 255 << ' ' << true << ' ' << 3.14159 << '\n';
        thread_err() << 8 << '\n';
    }).join();
    spawn_thread("later", [&] {
        const CaptureScope scope(later);
        thread_out() << std::setw(4) << 255 << ' ' << true << ' ' << 3.14159 << '\n';
        thread_err() << 8 << '\n';
    }).join();
    EXPECT_EQ(first->copy(), "**FF true 3.1\n10\n");
    EXPECT_EQ(later->copy(), " 255 1 3.14159\n8\n");
    EXPECT_EQ(std::cout.flags(), cout_flags);
    EXPECT_EQ(std::cout.precision(), cout_precision);
    EXPECT_EQ(std::cout.fill(), cout_fill);
}

// Each insertion reaches the sink as it ends, in order with what the thread prints otherwise.
TEST(ThreadStreamTest, BothStreamsReachTheSinkInOrderWithOtherPrinting) {
    install_stream_capture();
    auto buffer = std::make_shared<CaptureBuffer>();
    spawn_thread("printer", [&] {
        const CaptureScope scope(buffer);
        thread_out() << "out " << 1 << '\n';
        print_err("print\n");
        thread_err() << "err " << std::hex << 26 << std::endl;
        std::cerr << "cerr\n";
        thread_out() << std::flush << "out " << 2 << std::flush << '\n';
    }).join();
    EXPECT_EQ(buffer->copy(), "out 1\nprint\nerr 1a\ncerr\nout 2\n");
}

// A source that yields some bytes, then fails.
class FailingSource final : public std::streambuf {
protected:
    int_type underflow() override {
        if (m_given)
            throw std::runtime_error("source failed");
        m_given = true;
        setg(m_bytes, m_bytes, m_bytes + 7);
        return traits_type::to_int_type(m_bytes[0]);
    }

private:
    char m_bytes[8] = "partial";
    bool m_given = false;
};

// An insertion that an exception interrupts never ends, so its bytes wait; they go with the
// thread's next insertion, or when the thread ends.
TEST(ThreadStreamTest, WhatAnInterruptedInsertionWroteStillArrives) {
    for (const bool more : {false, true}) {
        SCOPED_TRACE(more ? "another insertion follows" : "the thread ends");
        auto buffer = std::make_shared<CaptureBuffer>();
        spawn_thread("interrupted", [&] {
            set_capture_sink(buffer);
            thread_out() << "before\n";
            thread_out().exceptions(std::ios_base::failbit);
            FailingSource source;
            EXPECT_THROW(thread_out() << &source, std::runtime_error);
            EXPECT_EQ(buffer->copy(), "before\n");
            if (more) {
                thread_out().clear();
                thread_out() << " next\n";
            }
        }).join();
        EXPECT_EQ(buffer->copy(), more ? "before\npartial next\n" : "before\npartial");
    }
}

// Without a sink, the thread's streams write to the process's standard output and error.
TEST(ThreadStreamTest, WithoutASinkTheStreamsReachTheProcessStreams) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    bool good = false;
    spawn_thread("uncaptured", [&] {
        thread_out() << std::hex << 255 << '\n';
        thread_err() << std::boolalpha << true << '\n';
        good = thread_out().good() && thread_err().good();
    }).join();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(good);
    EXPECT_EQ(out, "ff\n");
    EXPECT_EQ(err, "true\n");
}

// At exit, the main thread's streams are released before the handlers of std::atexit run; one
// that still prints gets streams that work, format state included.
TEST(ThreadStreamDeathTest, TheMainThreadPrintsAfterItsStreamsAreReleased) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            thread_err() << std::hex << 255 << '\n';
            std::atexit([] {
                thread_err() << "late " << std::hex << 255 << ' ';
                thread_err() << 254 << std::endl;
            });
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Eq("ff\nlate ff fe\n"));
}

} // namespace
} // namespace runner
