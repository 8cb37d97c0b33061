/*
 * Checks what a failure report says, where it goes, which location it names and how the process
 * ends when a failure cannot unwind. Reports made in this process come from a body that
 * run_captured runs on a new thread with its own capture buffer; without_note strips the parts
 * that depend on test order or environment before an exact comparison. The death tests instead
 * match a child process's standard error. The report hook and the note flag belong to the whole
 * process, so the test that wraps the hook resets it, and no test may count on getting the note.
 */
#include "runner/core/panic.h"

#include "platform/thread.h"
#include "runner/core/capture.h"
#include "runner/core/checks.h"
#include "runner/core/env_names.h"
#include "runner/core/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner {
namespace {

// What a body run on a fresh named thread left in its capture buffer, with the thread's id.
struct ThreadRun {
    // What join() gave: false when the body ended by a panic.
    bool returned = false;
    std::string captured;
    std::uint64_t thread_id = 0;
};

// The lambda borrows run, buffer and body from this frame, which works because join() returns
// before the frame is left.
ThreadRun run_captured(const std::string& name, const std::function<void()>& body) {
    auto buffer = std::make_shared<CaptureBuffer>();
    ThreadRun run;
    JoinHandle handle = spawn_thread(name, [&] {
        // Taken before the body, since a body that panics never gets past its own call and the id
        // would stay 0.
        run.thread_id = platform::current_thread_id();
        // Set on the new thread itself: the default hook asks for the sink of the thread that is
        // reporting.
        set_capture_sink(buffer);
        body();
    });
    run.returned = handle.join();
    // Read after the join, when the thread can add nothing more to the buffer.
    run.captured = buffer->copy();
    return run;
}

// Goes through SourceLocation::from, so the expected path has the same separators as the report:
// backslashes on Windows.
std::string location_text(const SourcePlace& loc) {
    const SourceLocation where = SourceLocation::from(loc);
    return where.file + ":" + std::to_string(where.line) + ":" + std::to_string(where.column);
}

// Must equal the default hook's note to the letter, newline included; otherwise without_note
// leaves the note in and an exact comparison fails in whichever test reports first.
constexpr std::string_view backtrace_note =
    "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n";

// The report without what follows it: the once-per-process note, which belongs to whichever
// report came first, or the backtrace when TESTRUN_BACKTRACE is set.
std::string without_note(std::string text) {
    // Cuts out just the note and keeps the text on both sides of it.
    if (const auto at = text.find(backtrace_note); at != std::string::npos)
        text.erase(at, backtrace_note.size());
    // A backtrace has no fixed length, so everything from its heading to the end goes, including
    // output printed after the report.
    if (const auto at = text.find("stack backtrace:\n"); at != std::string::npos)
        text.erase(at);
    return text;
}

TEST(PanicTest, SourceLocationsAreRelativeToTheProjectRoot) {
    const SourceLocation where = SourceLocation::from(SourcePlace::current());
#ifdef _WIN32
    EXPECT_EQ(where.file, "runner\\core\\panic_test.cpp");
#else
    EXPECT_EQ(where.file, "runner/core/panic_test.cpp");
#endif
}

TEST(PanicTest, FailureReportGoesToTheCaptureBufferInItsFixedShape) {
    std::string where;
    const ThreadRun run = run_captured("report-shape", [&] {
        print_out("printed first\n");
        // One place serves both the expected text and the panic call. With panic's default
        // argument the report would name the line of the call instead.
        const auto loc = SourcePlace::current();
        where = location_text(loc);
        panic("the message\nsecond line", loc);
    });
    EXPECT_FALSE(run.returned);
    // The first of the two newlines ends the printed line, the second opens the report.
    EXPECT_EQ(without_note(run.captured), "printed first\n\nthread 'report-shape' (" +
                                              std::to_string(run.thread_id) + ") panicked at " +
                                              where + ":\nthe message\nsecond line\n");
}

TEST(PanicTest, ALongReportIsWrittenWhole) {
    // Longer than the 512 bytes of the default hook's ReportBuffer: adding the message marks an
    // overflow, and the hook then writes the pieces one by one.
    const std::string message(2000, 'x');
    std::string where;
    const ThreadRun run = run_captured("long-report", [&] {
        const auto loc = SourcePlace::current();
        where = location_text(loc);
        panic(message, loc);
    });
    EXPECT_EQ(without_note(run.captured), "\nthread 'long-report' (" +
                                              std::to_string(run.thread_id) + ") panicked at " +
                                              where + ":\n" + message + "\n");
}

TEST(PanicTest, TheBacktraceNoteFollowsOnlyOneReportOfTheProcess) {
    if (std::getenv(env::backtrace) != nullptr)
        GTEST_SKIP() << env::backtrace << " is set: reports carry backtraces instead of the note";
    std::string captured;
    for (int i = 0; i < 3; ++i)
        captured += run_captured("note", [] { panic("boom"); }).captured;
    // Earlier tests of this process may have had it; these three reports then have none.
    std::size_t notes = 0;
    for (auto at = captured.find(backtrace_note); at != std::string::npos;
         at = captured.find(backtrace_note, at + 1))
        ++notes;
    EXPECT_LE(notes, 1u);
    // By now at least three reports have been made, so the flag is surely set and a fourth can
    // have no note, whatever ran earlier.
    EXPECT_EQ(run_captured("note", [] { panic("again"); }).captured.find(backtrace_note),
              std::string::npos);
}

TEST(PanicTest, UnnamedThreadsAndTheMainThreadHaveTheirPlaceholderNames) {
    EXPECT_EQ(current_thread_display_name(), "main");
    std::string name;
    spawn_thread("", [&] { name = current_thread_display_name(); }).join();
    EXPECT_EQ(name, "<unnamed>");
}

// A std::exception is a text payload, its text what(), and its report names its type; thrown
// texts are text too; other types are non-text and named by type.
TEST(PanicTest, ForeignExceptionsBecomePayloadsAndAreReported) {
    struct Custom {};
    const SourcePlace loc = SourcePlace::current();
    const SourceLocation where = SourceLocation::from(loc);
    // Starts after the thread id, which is known only once each case has run.
    const std::string report_head = ") panicked at " + location_text(loc) + ":\n";

    struct Case {
        std::exception_ptr error;
        std::optional<std::string> text; // none: non-text
        // The message in the report. It differs from the payload text for a std::exception: "disk"
        // stays the payload while the report puts the type in front.
        std::string shown;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::runtime_error("disk")), "disk",
         "uncaught exception of type `std::runtime_error`: disk"},
        {std::make_exception_ptr(std::out_of_range("index 7")), "index 7",
         "uncaught exception of type `std::out_of_range`: index 7"},
        {std::make_exception_ptr(std::string("thrown text")), "thrown text", "thrown text"},
        {std::make_exception_ptr("thrown literal"), "thrown literal", "thrown literal"},
        {std::make_exception_ptr(42), std::nullopt, "non-text failure payload of type `int`"},
    };
    for (const Case& c : cases) {
        // Starts as an empty text, so the non-text case passes only if the call really replaced
        // it.
        PanicPayload payload;
        ThreadRun run =
            run_captured("foreign", [&] { payload = report_foreign_exception(c.error, where); });
        EXPECT_EQ(without_note(run.captured), "\nthread 'foreign' (" +
                                                  std::to_string(run.thread_id) + report_head +
                                                  c.shown + "\n");
        if (c.text) {
            // Stops here on a null text, before the next line dereferences it.
            ASSERT_TRUE(payload.text()) << c.shown;
            EXPECT_EQ(*payload.text(), *c.text);
        } else {
            ASSERT_FALSE(payload.text());
        }
    }

    PanicPayload payload;
    run_captured("foreign", [&] {
        payload = report_foreign_exception(std::make_exception_ptr(Custom{}), where);
    });
    // Searched for rather than compared whole, because the name of a local type may carry its
    // enclosing function.
    EXPECT_NE(std::get<NonTextPayload>(payload.value).type_name.find("Custom"), std::string::npos);
    run_captured("foreign",
                 [&] { payload = report_foreign_exception(std::make_exception_ptr(42), where); });
    EXPECT_EQ(std::get<NonTextPayload>(payload.value).type_name, "int");
}

// A value whose comparison throws.
struct Throws {
    bool operator==(const Throws&) const { throw std::runtime_error("cannot compare"); }
    friend std::ostream& operator<<(std::ostream& out, const Throws&) { return out << "Throws"; }
};

// An exception that the compared values throw inside a check is reported at the check, not at the
// boundary that stopped it; one thrown elsewhere at the boundary.
TEST(PanicTest, AnExceptionEscapingACheckIsReportedAtTheCheck) {
    SourcePlace check_at;
    const SourceLocation boundary = SourceLocation::from(SourcePlace::current());
    // Stands in for a thread's boundary. The handler passes on the exception in flight, and the
    // check's location is used only if that is the same exception the check noted.
    const auto at_boundary = [&](const std::function<void()>& body) {
        return run_captured("check", [&] {
            try {
                body();
            } catch (...) {
                report_foreign_exception(std::current_exception(), boundary);
            }
        });
    };

    // The comma keeps both calls on one line, so check_at has the line of the check.
    ThreadRun run =
        at_boundary([&] { check_at = SourcePlace::current(), assert_eq(Throws{}, Throws{}); });
    const SourceLocation check = SourceLocation::from(check_at);
    // The column is left out, since the two calls on that line start at different columns.
    EXPECT_NE(
        run.captured.find(") panicked at " + check.file + ":" + std::to_string(check.line) + ":"),
        std::string::npos)
        << run.captured;
    EXPECT_NE(
        run.captured.find(":\nuncaught exception of type `std::runtime_error`: cannot compare\n"),
        std::string::npos)
        << run.captured;

    // The check's note does not stay behind for a later exception of another origin.
    run = at_boundary([] { throw std::runtime_error("elsewhere"); });
    const std::string boundary_text =
        boundary.file + ":" + std::to_string(boundary.line) + ":" + std::to_string(boundary.column);
    EXPECT_NE(run.captured.find(") panicked at " + boundary_text +
                                ":\nuncaught exception of type `std::runtime_error`: elsewhere\n"),
              std::string::npos)
        << run.captured;
}

// A returned failure text is written as one line where the failure report would go.
TEST(PanicTest, AReturnedFailureIsOneLineInTheCapturedOutput) {
    // Returned text bypasses the report hook, so it has no heading and no note, and the buffer can
    // be compared as it is.
    const ThreadRun run = run_captured("returns", [] { report_returned_failure("gave up"); });
    EXPECT_EQ(run.captured, "gave up\n");
}

TEST(PanicTest, AnInstalledHookSeesEveryFailureAndCanBeWrapped) {
    struct Seen {
        std::string message;
        bool can_unwind;
        std::uint32_t line;
    };
    std::vector<Seen> seen;
    // Fetched before the new hook goes in. Asking for the current hook from inside the new one
    // would return that hook itself and recurse.
    const ReportHook previous = current_report_hook();
    set_report_hook([&](const PanicInfo& info) {
        seen.push_back({*info.payload.text(), info.can_unwind, info.location.line});
        previous(info);
    });
    std::uint32_t line = 0;
    const ThreadRun run = run_captured("hooked", [&] {
        // panic takes its location from its own call on the next line, hence the 1; the two lines
        // must stay adjacent.
        line = SourcePlace::current().line() + 1;
        panic("through the hook");
    });
    // The hook refers to seen and previous in this frame, so it is removed before they go, and
    // ahead of the ASSERT below, which can leave the test early.
    set_report_hook(nullptr);

    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, "through the hook");
    EXPECT_TRUE(seen[0].can_unwind);
    EXPECT_EQ(seen[0].line, line);
    EXPECT_NE(run.captured.find("through the hook"), std::string::npos); // the default hook ran
}

#ifdef _WIN32
bool ended_by_fail_fast(int status) {
    // The constant does not fit a signed int, so the status is compared as unsigned.
    return static_cast<unsigned>(status) == 0xC0000409u;
}
#else
bool ended_by_fail_fast(int status) {
    // Holds only for death by this signal; an ordinary exit with any code does not match.
    return testing::KilledBySignal(SIGABRT)(status);
}
#endif

// Standard error holding these texts in this order (gtest's regular expressions differ between
// the two builds).
class ContainsInOrder : public testing::MatcherInterface<const std::string&> {
public:
    explicit ContainsInOrder(std::vector<std::string> parts) : m_parts(std::move(parts)) {}
    bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
        std::size_t at = 0;
        for (const std::string& part : m_parts) {
            at = text.find(part, at);
            if (at == std::string::npos)
                return false;
            // The next search starts behind this match, so parts cannot overlap: in "ab", the
            // parts "b" then "a" fail, because after "b" the search starts at 2.
            at += part.size();
        }
        return true;
    }
    void DescribeTo(std::ostream* out) const override {
        *out << "contains in order:";
        for (const std::string& part : m_parts)
            *out << " " << runner::quoted(part);
    }

private:
    std::vector<std::string> m_parts;
};

testing::Matcher<const std::string&> contains_in_order(std::vector<std::string> parts) {
    // MakeMatcher takes ownership of the new object.
    return testing::MakeMatcher(new ContainsInOrder(std::move(parts)));
}

TEST(PanicDeathTest, ANonUnwindingFailureReportsAndEndsTheProcess) {
    // The child starts the test program afresh and runs this test there, instead of continuing
    // from a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The main thread of the child has no capture sink, so the report goes to standard error.
    // Matching in parts leaves room for the line number and for a note or backtrace before the
    // abort line.
    EXPECT_EXIT(panic_nounwind("cannot unwind"), ended_by_fail_fast,
                contains_in_order({"\nthread 'main' (", ") panicked at ",
                                   "panic_test.cpp:", ":\ncannot unwind\n",
                                   "thread caused non-unwinding panic. aborting.\n"}));
}

TEST(PanicDeathTest, AFailureWhileReportingAFailureEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The outer report runs the hook, whose panic finds a report already in progress and aborts
    // with "inner" written straight to standard error. "outer" is not expected, as this hook
    // writes nothing. It is installed in the child, so this process keeps its own hook.
    EXPECT_EXIT(
        {
            set_report_hook([](const PanicInfo&) { panic("inner"); });
            panic("outer");
        },
        ended_by_fail_fast,
        contains_in_order({"panicked at ", "panic_test.cpp:",
                           ":\ninner\nthread panicked while processing panic. aborting.\n"}));
}

} // namespace
} // namespace runner
