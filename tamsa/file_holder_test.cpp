// The built tamsa while another process holds its inbox and claim files open, now one, now
// another, as virus scanners and indexers do on Windows (fixtures/file_holder): messages flow,
// hook-checks run, a listener is killed and another takes over. On Windows a held file can be
// neither renamed nor removed; elsewhere the holder changes nothing and the run is one of kills
// and hook-checks.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/data_home.h"
#include "tamsa/message.h"

#include "platform/file.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::Listener;
using testing::parse_output;
using testing::RunResult;
using testing::ToolHome;

std::string hook_payload(const std::string& session_id) {
    return "{\"session_id\":\"" + session_id + "\"}";
}

// Files left anywhere under `dir`: messages, marks of handed-over ones, claim folders' records.
std::vector<std::string> files_under(const fs::path& dir) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_directory()) {
            files.push_back(platform::path_text(entry.path()));
        }
    }
    return files;
}

void run_with_holder(int hold_ms) {
    ToolHome home;
    AgentPaths paths(home.data_home(), "bob");
    const std::vector<std::string> setup = {"--setup", "--pulse-interval", "10"};
    auto listener = std::make_unique<Listener>(home, "bob", setup);
    std::string session = home.wait_for_session("bob");

    constexpr int messages = 60;
    platform::ProcessLaunch holder_launch;
    holder_launch.program = FILE_HOLDER_EXE;
    holder_launch.args = {platform::path_text(paths.inbox),
                          platform::path_text(paths.claims),
                          "--hold-ms",
                          std::to_string(hold_ms),
                          "--for-ms",
                          "6000"};
    holder_launch.stdin_mode = platform::StdioMode::Null;
    holder_launch.stdout_mode = platform::StdioMode::Pipe;
    holder_launch.stderr_mode = platform::StdioMode::Pipe;
    platform::ChildProcess holder = platform::ChildProcess::start(holder_launch);

    std::vector<std::string> outputs;
    std::vector<std::string> problems;
    int kills = 0;
    for (int i = 0; i < messages; ++i) {
        const RunResult sent = home.run({"send", "bob", i % 2 == 0 ? "s0" : "s1"},
                                        "message " + std::to_string(i) + "\n");
        ASSERT_EQ(sent.exit_code, 0) << sent.err;
        if (i % 8 == 7) {
            const RunResult hook = home.run({"hook-check"}, hook_payload(session));
            EXPECT_EQ(hook.exit_code, 0);
            outputs.push_back(hook.out);
            if (!hook.err.empty()) {
                problems.push_back("hook-check: " + hook.err);
            }
        }
        if (i == messages / 2) {
            listener->kill();
            ++kills;
            outputs.push_back(listener->output());
            listener = std::make_unique<Listener>(home, "bob", setup);
            session = home.wait_for_session("bob", session);
        }
    }
    const platform::ChildOutput held = holder.collect();
    EXPECT_EQ(held.exit_code, 0) << held.err;
    EXPECT_TRUE(held.out.starts_with("holding\n")) << held.out;

    // The holder has let go: whatever was held is handed over or cleared by the next looks.
    const std::string final_message = "after the holder\n";
    ASSERT_EQ(home.run({"send", "bob", "s2"}, final_message).exit_code, 0);
    ASSERT_TRUE(listener->wait_for_output(testing::rendered("s2", final_message)));
    const RunResult stop = home.run({"stop", "bob"});
    EXPECT_EQ(stop.exit_code, 0) << stop.err;
    EXPECT_EQ(listener->wait_for_exit(), 0)
        << "the listener was ended: " << listener->error_output();
    outputs.push_back(listener->output());
    if (const std::string err = listener->error_output(); !err.empty()) {
        problems.push_back("listener: " + err);
    }
    // A listener of its own for what the stopped one left: recovery at its start.
    {
        Listener last(home, "bob", {"--pulse-interval", "10"});
        home.wait_for_session("bob");
        EXPECT_TRUE(testing::poll_until(
            testing::patience,
            [&] {
                return !fs::exists(paths.claims) || fs::is_empty(paths.claims) ||
                       (std::distance(fs::directory_iterator(paths.claims), {}) == 1);
            }))
            << "left in the claim folders: " << ::testing::PrintToString(files_under(paths.claims));
        EXPECT_EQ(home.run({"stop", "bob"}).exit_code, 0);
        EXPECT_EQ(last.wait_for_exit(), 0);
        outputs.push_back(last.output());
    }

    std::map<std::string, int> seen;
    for (const std::string& output : outputs) {
        const testing::ParsedOutput parsed = parse_output(output);
        EXPECT_FALSE(parsed.malformed) << output;
        for (const auto& item : parsed.messages) {
            ++seen[item.body];
        }
        if (!parsed.cut.empty()) {
            ++seen[parsed.cut];
        }
    }
    int repeats = 0;
    for (int i = 0; i < messages; ++i) {
        const int count = seen["message " + std::to_string(i) + "\n"];
        EXPECT_GE(count, 1) << "message " << i << " was lost";
        repeats += count > 1 ? count - 1 : 0;
    }
    EXPECT_EQ(seen[final_message], 1);
    // A listener killed while it printed a message hands that one over once more, the one
    // window for a repeat; none comes from the holder.
    EXPECT_LE(repeats, kills);
    EXPECT_TRUE(problems.empty()) << problems.front();
    // Nothing left: no message, no mark, no claim folder's record.
    EXPECT_EQ(files_under(paths.inbox), std::vector<std::string>{});
    EXPECT_EQ(files_under(paths.claims), std::vector<std::string>{});
}

TEST(FileHolder, HoldsOf300MsNeitherRepeatNorLoseNorEndAnything) {
    run_with_holder(300);
}

TEST(FileHolder, HoldsOf2SNeitherRepeatNorLoseNorEndAnything) {
    run_with_holder(2000);
}

} // namespace
} // namespace tamsa
