#include "platform/process.h"

#include "platform/scoped_env_test.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <exception>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

using test_support::ScopedEnv;

const std::string child_program = PLATFORM_CHILD_PATH;

ProcessLaunch child_launch(std::vector<std::string> args) {
    ProcessLaunch launch;
    launch.program = child_program;
    launch.args = std::move(args);
    launch.stdin_mode = StdioMode::Null;
    launch.stdout_mode = StdioMode::Pipe;
    launch.stderr_mode = StdioMode::Pipe;
    return launch;
}

// The bytes the child's "spew" writes; it computes them the same way.
std::string spew_bytes(std::size_t count, bool error_stream) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<char>((i * 7 + (error_stream ? 3 : 0) + i / 251) % 256);
    }
    return bytes;
}

// What the child's "args" writes for these arguments.
std::string hex_lines(const std::vector<std::string>& args) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::string& arg : args) {
        for (const char c : arg) {
            text += digits[static_cast<unsigned char>(c) >> 4];
            text += digits[static_cast<unsigned char>(c) & 0xF];
        }
        text += '\n';
    }
    return text;
}

std::vector<std::string> concat(std::vector<std::string> head,
                                const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Large outputs are compared without printing them whole.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
        ++at;
    }
    auto excerpt = [at](const std::string& text) {
        return ::testing::PrintToString(text.substr(at, 40));
    };
    return ::testing::AssertionFailure()
           << "got " << actual.size() << " bytes, expected " << expected.size()
           << "; first difference at byte " << at << ": got " << excerpt(actual) << ", expected "
           << excerpt(expected);
}

const std::vector<std::string> awkward_args{
    "two words",  "say \"hi\" there",   "back\\slash",
    "trailing\\", "trailing two\\\\",   "\\\"escaped quote\\\"",
    "",           "a\\\\\"b",           "\"",
    "\\\\\\",     "\t tab and blanks ", "ünïcødé ✓ 日本語",
    "",
};

std::string stdin_text() {
    std::string text;
    for (int line = 0; text.size() < 300 * 1024; ++line) {
        text += "line " + std::to_string(line) + " ü ✓ with a NUL " + std::string(1, '\0') + "\n";
    }
    return text;
}

struct ChildCase {
    std::string name = {};
    std::vector<std::string> args = {};
    std::vector<std::pair<std::string, std::string>> env = {};
    StdioMode stdin_mode = StdioMode::Null;
    std::string input = {}; // written on another thread while the output is collected
    StdioMode stdout_mode = StdioMode::Pipe;
    std::string out = {};
    std::string err = {};
    std::optional<int> exit_code = 0;
};

std::vector<ChildCase> child_cases() {
    constexpr std::size_t mebibyte = 1024 * 1024;
    return {
        {.name = "ArgumentsArriveWhole",
         .args = concat({"args"}, awkward_args),
         .out = hex_lines(awkward_args)},
        {.name = "EnvironmentPairsApplyInOrderOverInherited",
         .args = {"env", "PLATFORM_TEST_SET", "env", "PLATFORM_TEST_OTHER", "env",
                  "PLATFORM_TEST_INHERITED", "env", "PLATFORM_TEST_REPLACED", "env",
                  "PLATFORM_TEST_UNSET"},
         .env = {{"PLATFORM_TEST_SET", "first"},
                 {"PLATFORM_TEST_OTHER", "x=y z ü"},
                 {"PLATFORM_TEST_SET", "second"},
                 {"PLATFORM_TEST_REPLACED", "new"}},
         .out = "second\nx=y z ü\nkept as it was\nnew\n<unset>\n"},
        {.name = "BothPipesDrainedConcurrently",
         .args = {"spew", std::to_string(mebibyte)},
         .out = spew_bytes(mebibyte, false),
         .err = spew_bytes(mebibyte, true)},
        {.name = "NullStdoutSwallowsOutput",
         .args = {"spew", std::to_string(mebibyte)},
         .stdout_mode = StdioMode::Null,
         .err = spew_bytes(mebibyte, true)},
        {.name = "StdinPipeCarriesAllBytes",
         .args = {"cat"},
         .stdin_mode = StdioMode::Pipe,
         .input = stdin_text(),
         .out = stdin_text()},
        {.name = "ClosedStdinPipeEndsInput",
         .args = {"cat", "out", "after end"},
         .stdin_mode = StdioMode::Pipe,
         .out = "after end"},
        {.name = "NullStdinEndsAtOnce", .args = {"cat", "out", "after end"}, .out = "after end"},
        {.name = "ExitCodeAndBothStreams",
         .args = {"out", "to out", "err", "to err", "exit", "42"},
         .out = "to out",
         .err = "to err",
         .exit_code = 42},
        {.name = "PipesAreNoConsoles",
         .args = {"console"},
         .out = "out:no err:no attributes:none\n"},
        // Windows variable names ignore case: the pair replaces the inherited variable.
        {.name = "EnvironmentNamesFollowThePlatformsCaseRule",
         .args = {"env", "PLATFORM_TEST_REPLACED", "env", "platform_test_replaced"},
         .env = {{"platform_test_replaced", "new"}},
#ifdef _WIN32
         .out = "new\nnew\n"},
#else
         .out = "old\nnew\n"},
#endif
        // Text-mode input would drop the CR of CR LF and end at the Ctrl-Z byte.
        {.name = "StdinBytesArriveUnchanged",
         .args = {"cat"},
         .stdin_mode = StdioMode::Pipe,
         .input = "one\r\ntwo\x1a three\r\n",
         .out = "one\r\ntwo\x1a three\r\n"},
    };
}

class ChildRun : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ChildRun, GivesExpectedOutputAndExitCode) {
    const ChildCase& test = GetParam();
    const ScopedEnv inherited("PLATFORM_TEST_INHERITED", "kept as it was");
    const ScopedEnv replaced("PLATFORM_TEST_REPLACED", "old");
    const ScopedEnv unset("PLATFORM_TEST_UNSET", std::nullopt);

    ProcessLaunch launch = child_launch(test.args);
    launch.env = test.env;
    launch.stdin_mode = test.stdin_mode;
    launch.stdout_mode = test.stdout_mode;
    ChildProcess child = ChildProcess::start(launch);

    std::thread writer;
    std::exception_ptr write_error;
    if (test.stdin_mode == StdioMode::Pipe) {
        std::unique_ptr<WritePipe> input = child.take_stdin();
        ASSERT_NE(input, nullptr);
        writer = std::thread([&test, &write_error, input = std::move(input)]() mutable {
            try {
                input->write_all(test.input);
                input.reset(); // the child's end of input
            } catch (...) {
                write_error = std::current_exception();
            }
        });
    }
    const ChildOutput output = child.collect();
    if (writer.joinable()) {
        writer.join();
    }

    EXPECT_FALSE(write_error);
    EXPECT_TRUE(same_bytes(output.out, test.out)) << "standard output";
    EXPECT_TRUE(same_bytes(output.err, test.err)) << "standard error";
    EXPECT_EQ(output.exit_code, test.exit_code);
}

INSTANTIATE_TEST_SUITE_P(Platform, ChildRun, ::testing::ValuesIn(child_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(ChildProcess, PidIsTheChildsOwn) {
    ChildProcess child = ChildProcess::start(child_launch({"pid"}));
    const std::uint32_t pid = child.pid();
    const ChildOutput output = child.collect();
    EXPECT_EQ(output.out, std::to_string(pid) + "\n");
    EXPECT_EQ(output.exit_code, 0);
}

TEST(ChildProcess, HasEndedOnlyAfterTheChildExits) {
    ProcessLaunch launch = child_launch({"cat", "exit", "5"});
    launch.stdin_mode = StdioMode::Pipe;
    ChildProcess child = ChildProcess::start(launch);
    // The child waits for the end of its input, which only this test can give it.
    EXPECT_FALSE(child.has_ended());
    EXPECT_FALSE(child.has_ended());
    child.take_stdin().reset();
    while (!child.has_ended()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(child.has_ended());
    EXPECT_EQ(child.wait(), 5);
    EXPECT_EQ(child.wait(), 5);
}

TEST(ChildProcess, TerminateEndsASleepingChild) {
    ChildProcess child = ChildProcess::start(child_launch({"sleep", "600000"}));
    EXPECT_FALSE(child.has_ended());
    child.terminate();
    const std::optional<int> code = child.wait();
#ifdef _WIN32
    EXPECT_TRUE(code.has_value());
    EXPECT_EQ(child.end_signal(), std::nullopt);
#else
    EXPECT_EQ(code, std::nullopt); // ended by a signal
    EXPECT_EQ(child.end_signal(), SIGKILL);
#endif
    EXPECT_TRUE(child.has_ended());
    EXPECT_NO_THROW(child.terminate());
}

// The child would end as soon as its input closes; held, it cannot. The pause only gives a child
// that was not really held the time to end: a correct suspend passes however long it lasts.
TEST(ChildProcess, SuspendedChildRunsOnlyOnceResumed) {
    ProcessLaunch launch = child_launch({"out", "r", "cat", "exit", "5"});
    launch.stdin_mode = StdioMode::Pipe;
    ChildProcess child = ChildProcess::start(launch);
    std::unique_ptr<ReadPipe> out = child.take_stdout();
    char first = 0;
    ASSERT_EQ(out->read(&first, 1), 1u); // it runs
    child.suspend();
    child.suspend();
    child.take_stdin().reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(child.has_ended());
    child.resume();
    child.resume();
    EXPECT_EQ(child.wait(), 5);
}

TEST(ChildProcess, SuspendingAnEndedChildIsNoError) {
    ChildProcess child = ChildProcess::start(child_launch({"out", "done"}));
    EXPECT_EQ(child.take_stdout()->read_all(), "done");
    EXPECT_NO_THROW(child.suspend()); // ended, perhaps not reaped yet
    EXPECT_NO_THROW(child.resume());
    EXPECT_EQ(child.wait(), 0);
    EXPECT_EQ(child.end_signal(), std::nullopt);
    EXPECT_NO_THROW(child.suspend());
    EXPECT_NO_THROW(child.resume());
}

// A suspended child left behind by its owner is let go, not kept stopped forever.
TEST(ChildProcess, ReleasingASuspendedChildResumesIt) {
    ProcessLaunch launch = child_launch({"out", "r", "cat", "out", "ended"});
    launch.stdin_mode = StdioMode::Pipe;
    std::unique_ptr<ReadPipe> out;
    {
        ChildProcess child = ChildProcess::start(launch);
        out = child.take_stdout();
        char first = 0;
        ASSERT_EQ(out->read(&first, 1), 1u);
        child.suspend();
    }
    EXPECT_EQ(out->read_all(), "ended");
}

TEST(ChildProcess, TerminateAfterTheChildEndedIsNoError) {
    ChildProcess child = ChildProcess::start(child_launch({"out", "done"}));
    // The end of its output means the child has ended or is ending, and it is not reaped yet.
    EXPECT_EQ(child.take_stdout()->read_all(), "done");
    EXPECT_NO_THROW(child.terminate());
    EXPECT_NO_THROW(child.wait());
    EXPECT_NO_THROW(child.terminate());
}

TEST(ChildProcess, TakenPipesAreReadByTheirOwner) {
    constexpr std::size_t size = 1024 * 1024;
    ChildProcess child = ChildProcess::start(child_launch({"spew", std::to_string(size)}));
    std::unique_ptr<ReadPipe> out = child.take_stdout();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(child.take_stdout(), nullptr);
    std::string out_text;
    std::thread reader([&] { out_text = out->read_all(); });
    const ChildOutput output = child.collect();
    reader.join();
    EXPECT_TRUE(same_bytes(out_text, spew_bytes(size, false)));
    EXPECT_EQ(output.out, "");
    EXPECT_TRUE(same_bytes(output.err, spew_bytes(size, true)));
    EXPECT_EQ(output.exit_code, 0);
}

TEST(ChildProcess, UnpipedStreamsHaveNoPipes) {
    ProcessLaunch launch = child_launch({});
    launch.stdout_mode = StdioMode::Null;
    launch.stderr_mode = StdioMode::Null;
    ChildProcess child = ChildProcess::start(launch);
    EXPECT_EQ(child.stdin_pipe(), nullptr);
    EXPECT_EQ(child.take_stdout(), nullptr);
    EXPECT_EQ(child.take_stderr(), nullptr);
    const ChildOutput output = child.collect();
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(output.err, "");
    EXPECT_EQ(output.exit_code, 0);
}

// A later child must not hold on to an earlier child's input: the earlier one would never see the
// end of its input while the later one lives.
TEST(ChildProcess, ChildrenDoNotInheritEachOthersPipes) {
    ProcessLaunch reader_launch = child_launch({"cat"});
    reader_launch.stdin_mode = StdioMode::Pipe;
    ChildProcess reader = ChildProcess::start(reader_launch);
    ProcessLaunch sleeper_launch = child_launch({"sleep", "600000"});
    sleeper_launch.stdout_mode = StdioMode::Null;
    sleeper_launch.stderr_mode = StdioMode::Null;
    ChildProcess sleeper = ChildProcess::start(sleeper_launch);

    reader.stdin_pipe()->write_all("last words");
    const ChildOutput output = reader.collect();
    EXPECT_FALSE(sleeper.has_ended()) << "the sleeper ended early";
    sleeper.terminate();
    sleeper.wait();
    EXPECT_EQ(output.out, "last words");
    EXPECT_EQ(output.exit_code, 0);
}

TEST(ChildProcess, ManyThreadsStartChildrenAtOnce) {
    constexpr int threads = 4;
    constexpr int children_per_thread = 8;
    std::atomic<int> matched{0};
    std::vector<std::string> failures(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &matched, &failures] {
            try {
                for (int c = 0; c < children_per_thread; ++c) {
                    const std::string text =
                        "thread " + std::to_string(t) + " child " + std::to_string(c);
                    ProcessLaunch launch = child_launch({"cat"});
                    launch.stdin_mode = StdioMode::Pipe;
                    ChildProcess child = ChildProcess::start(launch);
                    child.stdin_pipe()->write_all(text);
                    const ChildOutput output = child.collect();
                    if (output.out == text && output.exit_code == 0) {
                        ++matched;
                    }
                }
            } catch (const std::exception& error) {
                failures[t] = error.what();
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::string& failure : failures) {
        EXPECT_EQ(failure, "");
    }
    EXPECT_EQ(matched.load(), threads * children_per_thread);
}

// The write fails with an error the child reports, instead of a signal that ends it unannounced.
TEST(ChildProcess, WritingToAGoneReaderIsAnError) {
    ChildProcess child = ChildProcess::start(child_launch({"spew", std::to_string(1024 * 1024)}));
    child.take_stdout().reset();
    const ChildOutput output = child.collect();
    EXPECT_NE(output.err.find("platform_child: "), std::string::npos);
    EXPECT_EQ(output.exit_code, 100);
}

// Even a write small enough for the pipe's buffer fails: the reader was gone before the child
// started, so no timing lets the child write first.
TEST(ChildProcess, AClosedPipeFailsTheFirstWriteAndEndsInputAtOnce) {
    ProcessLaunch launch = child_launch({"out", "x"});
    launch.stdout_mode = StdioMode::ClosedPipe;
    ChildProcess child = ChildProcess::start(launch);
    EXPECT_EQ(child.take_stdout(), nullptr);
    ChildOutput output = child.collect();
    EXPECT_NE(output.err.find("platform_child: "), std::string::npos) << output.err;
    EXPECT_EQ(output.exit_code, 100);

    launch = child_launch({"cat", "out", "done"});
    launch.stdin_mode = StdioMode::ClosedPipe;
    child = ChildProcess::start(launch);
    EXPECT_EQ(child.stdin_pipe(), nullptr);
    output = child.collect();
    EXPECT_EQ(output.out, "done");
    EXPECT_EQ(output.exit_code, 0);
}

TEST(ChildProcess, WritingToAnEndedChildThrows) {
    ProcessLaunch launch = child_launch({"exit", "0"});
    launch.stdin_mode = StdioMode::Pipe;
    ChildProcess child = ChildProcess::start(launch);
    EXPECT_EQ(child.wait(), 0);
    EXPECT_THROW(child.stdin_pipe()->write_all(std::string(1024 * 1024, 'x')), std::system_error);
}

TEST(ChildProcess, FailFastAbortSkipsHandlers) {
    const TempDir dir = TempDir::create("platform_test_"); // catches a core dump, if any
    ChildProcess child = ChildProcess::start(child_launch({"cd", dir.path(), "abort"}));
    const ChildOutput output = child.collect();
    EXPECT_EQ(output.err, "");
#ifdef _WIN32
    EXPECT_EQ(output.exit_code, static_cast<int>(0xC0000409u));
#else
    EXPECT_EQ(output.exit_code, std::nullopt); // SIGABRT, not the handler's exit
#endif
}

// A variable the child could not be given is refused before anything starts, alike on every
// platform.
TEST(ChildProcess, ImpossibleEnvironmentEntriesAreRefused) {
    const std::pair<std::string, std::string> entries[] = {
        {"", "value"},
        {"A=B", "value"},
        {"=C:", "C:\\"},
        {std::string("A\0B", 3), "value"},
        {"PLATFORM_TEST_SET", std::string("x\0y", 3)},
    };
    for (const auto& entry : entries) {
        ProcessLaunch launch = child_launch({"env", "PLATFORM_TEST_SET"});
        launch.env = {{"PLATFORM_TEST_SET", "fine"}, entry};
        try {
            ChildProcess::start(launch).collect();
            ADD_FAILURE() << "started with the variable " << entry.first;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::invalid_argument) << error.what();
        }
    }
}

TEST(ChildProcess, ProgramThatCannotStartThrows) {
    const TempDir dir = TempDir::create("platform_test_");
    const std::vector<std::string> programs{
        dir.path() + "/no-such-program",
        dir.path(), // a directory
    };
    for (const std::string& program : programs) {
        ProcessLaunch launch = child_launch({});
        launch.program = program;
        EXPECT_THROW(ChildProcess::start(launch), std::system_error) << program;
    }
#ifndef _WIN32
    ProcessLaunch launch = child_launch({});
    launch.program = programs[0];
    try {
        ChildProcess::start(launch);
        ADD_FAILURE() << "started a missing program";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
#endif
}

} // namespace
} // namespace platform
