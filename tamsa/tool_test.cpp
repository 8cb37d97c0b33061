/*
 * Drives run_tool with strings in place of a process and checks the exit status and the exact text
 * on both outputs. FakeProcess builds a ToolIo whose callbacks read its own fields, collect the
 * output in a ToolRun and record what the command asked for, so a test can also show that standard
 * input or the data home was left alone. Mailboxes and sessions are real files in a TempDataHome;
 * runs given the same home meet only through those files. The last two tests fill a ToolIo by
 * hand, since they need callbacks that throw.
 */
#include "tamsa/tool.h"

#include "tamsa/command_line.h"
#include "tamsa/data_home.h"
#include "tamsa/limits.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tamsa {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    std::string out;
    std::string err;
    // Differs from exit_ok, exit_failure and exit_usage, so a result that was never filled in
    // matches no expected status.
    int exit_code = -1;
};

// A process of strings: the arguments, standard input, the environment and the data home the
// run asks for, and what it writes.
struct FakeProcess {
    explicit FakeProcess(std::vector<std::string> arguments, std::string standard_input = {})
        : args(std::move(arguments)), input(std::move(standard_input)) {}

    std::vector<std::string> args;
    std::string input;
    // std::less<> lets find() take the string_view that the env callback receives, without a
    // string being built for it.
    std::map<std::string, std::string, std::less<>> env;
    std::optional<fs::path> data_home; // nothing: no data home is known
    int data_home_asks = 0;
    // One entry for each read of standard input, in order; empty when the command never read it.
    std::vector<std::size_t> input_limits;

    // The callbacks hold `this` and the local `result` by reference, so `io` must not outlive this
    // call. out_backlog stays empty: nothing is known of the reader.
    ToolRun run() {
        ToolRun result;
        ToolIo io;
        io.start = [this] { return args; };
        io.read_input = [this](std::size_t limit) {
            input_limits.push_back(limit);
            // One byte beyond the limit is what tells input that is too long from input that just
            // fits: with a limit of 4, "abcdef" gives "abcde", while "abcd" comes back whole.
            return input.substr(0, limit + 1);
        };
        io.out = [&result](std::string_view text) { result.out += text; };
        io.err = [&result](std::string_view text) { result.err += text; };
        io.env = [this](std::string_view name) -> std::optional<std::string> {
            const auto it = env.find(name);
            return it == env.end() ? std::nullopt : std::optional(it->second);
        };
        io.data_home = [this] {
            // Counted before the check, so that an ask that ends in the exception counts too.
            ++data_home_asks;
            if (!data_home) {
                throw std::runtime_error("no data home here");
            }
            return *data_home;
        };
        result.exit_code = run_tool(io);
        return result;
    }
};

// A data home with bob's mailbox and a published session of bob; the session's id.
std::string publish_bob(const fs::path& data_home, std::uint32_t pid = 0) {
    // The default pid of 0 is for tests that don't look at the listener's process; the stop test
    // passes a real one.
    const AgentPaths paths(data_home, "bob");
    Mailbox(paths).create();
    SessionInfo session;
    session.agent = "bob";
    session.session_id = new_session_id();
    session.pid = pid;
    publish_session_info(paths, session);
    return session.session_id;
}

TEST(RunTool, RefusedCommandLinesGiveTheReasonAndTheHint) {
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "no command given"},
        {{"bogus"}, "unknown command \"bogus\""},
        {{"send", "b b", "alice"},
         "invalid agent name \"b b\": may hold only ASCII letters, digits, '_', '-' and '.'"},
    };
    for (const auto& c : cases) {
        // The data home stays unset here, so a command that asked for it would both raise the
        // count and fail with another message.
        FakeProcess process(c.args);
        const ToolRun run = process.run();
        EXPECT_EQ(run.exit_code, exit_usage) << c.reason;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "tamsa: " + c.reason + "\n" + usage_hint());
        // Nothing is touched for a command line the tool refuses.
        EXPECT_EQ(process.data_home_asks, 0) << c.reason;
        EXPECT_TRUE(process.input_limits.empty()) << c.reason;
    }
}

TEST(RunTool, HelpPrintsTheHelpTextAlone) {
    FakeProcess process({"--help"});
    const ToolRun run = process.run();
    EXPECT_EQ(run.exit_code, exit_ok);
    EXPECT_EQ(run.out, help_text());
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(process.data_home_asks, 0);
}

// A command that fails gives exit status 1; hook-check gives 0 whatever happened, so that a
// failing hook cannot break the assistant. Either way the problem is one line on standard error.
TEST(RunTool, EachProblemIsOneLineWithTheStatusOfItsCommand) {
    testing::TempDataHome home;
    // Only carol has a mailbox. A send to her gets as far as the size of the body or the missing
    // data home, while one to bob ends at the mailbox that is not there.
    Mailbox(AgentPaths(home.data_home(), "carol")).create();
    // The smallest body that is refused: 1048577 bytes against a limit of 1048576. The fake input
    // passes on limit + 1 bytes, so all of it reaches the command.
    const std::string too_large(limits::max_body_size + 1, 'x');
    const std::vector<std::string> hook = {"hook-check"};
    // An empty hook payload is not a JSON error: the session is then looked for in
    // TAMSA_SESSION_ID, and the message depends on whether that is unset or names an unknown
    // session. "xx" is refused as JSON before any session is looked up.
    const struct {
        std::vector<std::string> args;
        std::string input;
        std::map<std::string, std::string, std::less<>> env;
        bool has_data_home;
        int exit_code;
        std::string err;
    } cases[] = {
        {{"send", "carol", "alice"},
         too_large,
         {},
         true,
         exit_failure,
         "tamsa: message body is larger than 1048576 bytes; nothing was sent\n"},
        {{"send", "bob", "alice"},
         "hi",
         {},
         true,
         exit_failure,
         "tamsa: agent bob has no mailbox; `tamsa poll bob listen --setup` creates it\n"},
        {{"send", "carol", "alice"}, "hi", {}, false, exit_failure, "tamsa: no data home here\n"},
        {{"stop", "bob"}, "", {}, true, exit_failure, "tamsa: agent bob has no listener\n"},
        {{"stop", "bob"}, "", {}, false, exit_failure, "tamsa: no data home here\n"},
        {{"poll", "bob", "listen"}, "", {}, false, exit_failure, "tamsa: no data home here\n"},
        {hook,
         "",
         {},
         true,
         exit_ok,
         "tamsa: hook-check: no session id: the hook payload has no session_id and "
         "TAMSA_SESSION_ID is not set\n"},
        {hook,
         "",
         {{"TAMSA_SESSION_ID", "nope"}},
         true,
         exit_ok,
         "tamsa: hook-check: no listening agent has session \"nope\"\n"},
        {hook, "xx", {}, true, exit_ok, "tamsa: hook-check: hook payload is not valid JSON\n"},
        {hook,
         R"({"session_id":"a"})",
         {},
         false,
         exit_ok,
         "tamsa: hook-check: no data home here\n"},
    };
    for (const auto& c : cases) {
        FakeProcess process(c.args, c.input);
        process.env = c.env;
        // Without a data home the callback throws "no data home here". The same reason then shows
        // up with exit_failure for send, stop and poll, but behind "hook-check: " and with exit_ok
        // for the hook.
        if (c.has_data_home) {
            process.data_home = home.data_home();
        }
        const ToolRun run = process.run();
        EXPECT_EQ(run.exit_code, c.exit_code) << c.err;
        EXPECT_EQ(run.out, "") << c.err;
        // Comparing the whole text also proves that there is just one line: a second report or a
        // usage hint would make it differ.
        EXPECT_EQ(run.err, c.err);
    }
    // The oversized body went nowhere.
    EXPECT_TRUE(fs::is_empty(AgentPaths(home.data_home(), "carol").inbox));
}

TEST(RunTool, SendStoresTheBodyThatHookCheckThenPrints) {
    testing::TempDataHome home;
    // The session must be published before hook-check runs, since that is how a session id leads
    // to bob and his mailbox.
    const std::string session_id = publish_bob(home.data_home());

    FakeProcess send({"send", "bob", "alice"}, "hello\n");
    send.data_home = home.data_home();
    const ToolRun sent = send.run();
    EXPECT_EQ(sent.exit_code, exit_ok);
    EXPECT_EQ(sent.out, "");
    EXPECT_EQ(sent.err, "");
    // A single read, with the body's limit. The comparison of the whole vector fails for a second
    // read as well as for another limit.
    EXPECT_EQ(send.input_limits, std::vector<std::size_t>{limits::max_body_size});

    // The session comes from TAMSA_SESSION_ID when the payload is empty.
    FakeProcess hook({"hook-check"});
    hook.env = {{"TAMSA_SESSION_ID", session_id}};
    hook.data_home = home.data_home();
    const ToolRun hooked = hook.run();
    EXPECT_EQ(hooked.exit_code, exit_ok);
    EXPECT_EQ(testing::masked_marks(hooked.out), testing::rendered("alice", "hello\n"));
    EXPECT_EQ(hooked.err, "");
    // Standard input is read even though the environment already names the session, and with the
    // payload's limit, not the body's.
    EXPECT_EQ(hook.input_limits, std::vector<std::size_t>{limits::max_hook_payload_size});
}

TEST(RunTool, StopRefusesASessionWhoseListenerHasEnded) {
    testing::TempDataHome home;
    const std::uint32_t pid = testing::ended_process_id(TAMSA_EXE);
    // The session's files are left in place, as by a listener that ended without cleaning up, so
    // stop finds a session and has to tell from the pid that nobody serves it.
    const std::string session_id = publish_bob(home.data_home(), pid);
    FakeProcess process({"stop", "bob"});
    process.data_home = home.data_home();
    const ToolRun run = process.run();
    EXPECT_EQ(run.exit_code, exit_failure);
    EXPECT_EQ(run.err, "tamsa: agent bob has no running listener: pid " + std::to_string(pid) +
                           " ended without withdrawing session " + session_id + "\n");
    // No request is filed for a listener that would never read it.
    EXPECT_FALSE(fs::exists(AgentPaths(home.data_home(), "bob").stop_request(session_id)));
}

TEST(RunTool, WhatTheProcessCannotDoEndsTheRunWithItsReason) {
    // Only the callbacks a step needs are set. Calling an empty std::function throws
    // std::bad_function_call, so a run that used another one would report a different reason.
    ToolIo io;
    std::string err;
    io.err = [&err](std::string_view text) { err += text; };
    io.out = [](std::string_view) { throw std::runtime_error("standard output is closed"); };

    // The command line is good and the command fails only when it writes its text, so the status
    // is exit_failure and not exit_usage.
    io.start = [] { return std::vector<std::string>{"--help"}; };
    EXPECT_EQ(run_tool(io), exit_failure);
    EXPECT_EQ(err, "tamsa: standard output is closed\n");

    // The sink appends, so the text of the step before must go first.
    err.clear();
    io.start = []() -> std::vector<std::string> {
        throw std::runtime_error("argument 1 is not valid text");
    };
    EXPECT_EQ(run_tool(io), exit_failure);
    EXPECT_EQ(err, "tamsa: argument 1 is not valid text\n");

    err.clear();
    // An int has no what() and is not caught as a std::exception, so the run has to fall back on a
    // fixed text.
    io.start = []() -> std::vector<std::string> { throw 42; };
    EXPECT_EQ(run_tool(io), exit_failure);
    EXPECT_EQ(err, "tamsa: unknown error\n");
}

TEST(RunTool, AFailingStandardErrorStillGivesTheExitStatus) {
    ToolIo io;
    io.err = [](std::string_view) { throw std::runtime_error("standard error is closed"); };
    io.start = [] { return std::vector<std::string>{"bogus"}; };
    // The status is settled by the refused command line, not by the failed attempt to report it.
    // An exception that escaped run_tool would fail the test here.
    EXPECT_EQ(run_tool(io), exit_usage);
    io.start = []() -> std::vector<std::string> { throw std::runtime_error("no arguments"); };
    EXPECT_EQ(run_tool(io), exit_failure);
}

} // namespace
} // namespace tamsa
