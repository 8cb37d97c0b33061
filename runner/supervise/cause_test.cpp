#include "runner/supervise/cause.h"

#include <gtest/gtest.h>

#include <csignal>

namespace runner::supervise {
namespace {

TEST(CauseTest, LastWordsNameTheThreadAndHowItEndedTheProcess) {
    LastWords words;
    words.thread_name = "crash::null_write";
    words.thread_id = 4242;
    struct Case {
        Ending ending;
        std::uint32_t code;
        ProcessEnd end;
        const char* line;
    };
    const Case cases[] = {
        {Ending::Signal, SIGSEGV, {std::nullopt, SIGSEGV}, "killed by signal 11 (SIGSEGV)"},
        {Ending::Exception,
         0xC00000FD,
         {},
         "ended by exception 0xC00000FD (EXCEPTION_STACK_OVERFLOW)"},
        {Ending::Exit, 0, {0, std::nullopt}, "called exit(0) inside the test"},
        {Ending::Exit, 0, {}, "called exit inside the test"},
        // Another thread's crash ended the process before exit's own end.
        {Ending::Exit,
         0,
         {static_cast<int>(0xC0000005u), std::nullopt},
         "called exit inside the test"},
        {Ending::QuickExit, 0, {3, std::nullopt}, "called quick_exit(3) inside the test"},
        {Ending::InvalidParameter, 0, {}, "ended by an invalid parameter passed to the C runtime"},
        {Ending::PureCall, 0, {}, "ended by a call of a pure virtual function"},
    };
    for (const Case& c : cases) {
        words.ending = c.ending;
        words.code = c.code;
        EXPECT_EQ(last_words_line(words, c.end, true),
                  std::string("thread 'crash::null_write' (4242) ") + c.line);
    }
    // The status the words carry wins over the process's, which the exit's end may have lost.
    words.ending = Ending::Exit;
    words.code = 3;
    words.status_known = true;
    EXPECT_EQ(last_words_line(words, {std::nullopt, SIGSEGV}, false),
              "thread 'crash::null_write' (4242) called exit(3) inside the test");
    // Unknown to the words, the process's status is the test's only when it ran alone.
    words.status_known = false;
    EXPECT_EQ(last_words_line(words, {5, std::nullopt}, false),
              "thread 'crash::null_write' (4242) called exit inside the test");
    EXPECT_EQ(last_words_line(words, {5, std::nullopt}, true),
              "thread 'crash::null_write' (4242) called exit(5) inside the test");
    words.status_known = false;
    words.ending = Ending::Terminate;
    words.message = "std::terminate called with an active exception: thrown";
    EXPECT_EQ(last_words_line(words, {std::nullopt, SIGABRT}, true),
              "thread 'crash::null_write' (4242) ended the process: std::terminate called with an "
              "active exception: thrown");
    words.ending = Ending::NonUnwinding;
    EXPECT_FALSE(last_words_line(words, {}, true));
    EXPECT_EQ(process_end_line({std::nullopt, SIGSEGV}),
              "the test's process was killed by signal 11 (SIGSEGV)");
    CapturedOutput output(std::string("printed\n"));
    add_cause(output, "timed out after 5 s");
    EXPECT_EQ(output.to_string(), "printed\n\ntimed out after 5 s\n");
}

} // namespace
} // namespace runner::supervise
