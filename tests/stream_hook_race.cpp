// The race between the tool's two delivery channels. A listening agent's stream child prints what
// reaches the agent; the assistant's hook check prints what is pending for the session. A message
// sent to the agent must come out of exactly one of them, exactly once, even when they race.
//
// The test, in order:
//   1. make the isolated home (tool_launch.h): nothing of the real user's home is touched;
//   2. name a fresh agent, "stream_hook_race_{pid}_{nanoseconds}";
//   3. start the stream child, `poll AGENT listen --setup --pulse-interval 10`;
//   4. copy its standard output, line by line, into the stream buffer on a reader thread;
//   5. give it 500 ms to start;
//   6. read the session id from its info.json, once, without retrying;
//   7. make the race token, "RACE_TOKEN_body_{pid}_{nanoseconds}";
//   8. `send AGENT racesender` with the token and a line feed as the body;
//   9. check that send exited 0;
//  10. wait 50 ms, so that the listener and the hook check really race;
//  11. run `hook-check` for the session and check that it exited 0;
//  12. watch both channels for the token for up to 2 s, looking every 100 ms;
//  13. `stop AGENT`, ignoring everything about it;
//  14. wait up to 12 s for the stream child to end, checking every 200 ms;
//  15. terminate and reap it in any case;
//  16. join the reader;
//  17. take the whole stream output;
//  18. count the token in the stream output and in the hook output;
//  19. check that it was seen exactly once in all.
//
// Everything that fails aborts the test with a message. The isolated home is removed when the test
// ends, also on an abort; an abort leaves a child that is still running alone, and its reader ends
// when the child's output does.
//
// Timing: the pauses are at least as long as stated, measured on the monotonic clock. The watch
// ends at the first look that sees the token; a token that reaches the stream after the watch but
// before the stream child ends still counts, since the count uses the whole stream output.
//
// Line endings: the stream buffer holds every line of the stream child ended by one line feed, a
// carriage return before it dropped; capture stops at the first line that is not valid UTF-8.
//
// The tool comes from the build (TOOL_PATH): the tool of this project, or, for the fault tests, a
// stand-in program whose behaviour an environment variable chooses. The tool's own tests are in
// tamsa/.
//
// The runner runs the test on a thread named after it and captures what it prints; a failed check
// lands in the report with its message. The process ends with 0 when the test passed, else 101.

#include "tests/race_steps.h"
#include "tests/tool_launch.h"

#include "runner/core/source_place.h"
#include "runner/runner.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace race {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto startup_pause = 500ms;
constexpr auto hook_delay = 50ms;
constexpr auto delivery_deadline = 2s;
constexpr auto poll_period = 100ms;
constexpr auto stop_deadline = 12s;
constexpr auto exit_check_period = 200ms;

// Asks the listener to stop; everything about this launch is ignored.
void request_stop(const std::string& home, const std::string& agent) {
    try {
        platform::ChildProcess::start(tool_launch(home, {"stop", agent}, platform::StdioMode::Null))
            .collect();
    } catch (const std::exception&) {
    }
}

// Waits up to the stop deadline for the stream child to end, then terminates and reaps it in any
// case; the results of all of this are ignored.
void shut_down(platform::ChildProcess& stream_child) {
    const auto deadline = Clock::now() + stop_deadline;
    while (Clock::now() < deadline) {
        try {
            if (stream_child.has_ended())
                break;
        } catch (const std::exception&) {
            break;
        }
        std::this_thread::sleep_for(exit_check_period);
    }
    try {
        stream_child.terminate();
    } catch (const std::exception&) {
    }
    try {
        stream_child.wait();
    } catch (const std::exception&) {
    }
}

// Where the registered test's name stands in this file, as its descriptor records it: the line
// and the column of its first character. The test's first statement checks the line when this
// file is compiled, so that a line added above the test cannot leave the record behind; a test
// of the listing (stream_hook_race_test) reads the name back from this file at the recorded line
// and columns. The listing reports these numbers, in the JSON format as start_line, start_col,
// end_line and end_col; tools that jump to a test rely on them. The name ends on its first line,
// so end_line is the same and end_col the column after its last character. The file's own layout
// above the test is therefore part of its record.
constexpr std::size_t test_name_line = 117;
constexpr std::size_t test_name_column = 4;

} // namespace

// The registered test. The table below records the place of its name on the next line; formatting
// is off around it so that the name keeps its line and column.
// clang-format off
void
   stream_and_hook_check_deliver_exactly_once() {
    static_assert(__LINE__ == test_name_line + 1, "the test's name must stand on test_name_line");
    // clang-format on
    const platform::TempDir home = make_isolated_home();
    const std::string agent = unique_name("stream_hook_race");

    platform::ChildProcess stream_child = launch_tool(
        home.path(), {"poll", agent, "listen", "--setup", "--pulse-interval", "10"}, {});

    std::unique_ptr<platform::ReadPipe> stream_out = stream_child.take_stdout();
    if (!stream_out)
        runner::panic("stream child stdout missing");
    auto buffer = std::make_shared<StreamBuffer>();
    runner::JoinHandle reader;
    try {
        reader = runner::spawn_thread(
            "stream-reader", [buffer, pipe = std::shared_ptr<platform::ReadPipe>(
                                          std::move(stream_out))] { read_stream(*pipe, *buffer); });
    } catch (const std::exception& error) {
        fail_with("failed to spawn thread", error);
    }

    std::this_thread::sleep_for(startup_pause);

    const std::string session_id = read_session_id(info_json_path(home.path(), agent));

    const std::string token = "RACE_TOKEN_" + unique_name("body");
    const SendResult sent = send_message(home.path(), agent, token + "\n");
    runner::assert_eq(sent.exit_code, 0, "send must exit 0; stderr: " + sent.err);

    std::this_thread::sleep_for(hook_delay);

    const HookCheck hook = run_hook_check(home.path(), session_id);
    runner::assert_eq(hook.exit_code, 0, "hook-check must always exit 0");

    const auto watch_until = Clock::now() + delivery_deadline;
    while (Clock::now() < watch_until) {
        if (buffer->copy().find(token) != std::string::npos)
            break;
        if (hook.output.find(token) != std::string::npos)
            break;
        std::this_thread::sleep_for(poll_period);
    }

    request_stop(home.path(), agent);
    shut_down(stream_child);
    reader.join();

    const std::string stream_output = buffer->copy();
    const std::size_t stream_count = count_occurrences(stream_output, token);
    const std::size_t hook_count = count_occurrences(hook.output, token);
    const std::size_t total = stream_count + hook_count;
    runner::assert_eq(
        total, std::size_t{1},
        "exactly-once invariant violated: stream_count=" + std::to_string(stream_count) +
            " hook_count=" + std::to_string(hook_count) + " (expected total=1)\nstream stdout: " +
            stream_output + "\nhook stdout: " + hook.output);
}

} // namespace race

namespace {

constexpr runner::TestEntry race_test =
    runner::test("stream_and_hook_check_deliver_exactly_once",
                 runner::as_test<race::stream_and_hook_check_deliver_exactly_once>,
                 runner::category(runner::TestCategory::Integration),
                 {runner::SourcePlace::current(), race::test_name_line, race::test_name_column});

const runner::TestEntry* const tests[] = {&race_test};

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, tests);
}
