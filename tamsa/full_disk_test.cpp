// The tool on a disk that fills: a send that fails leaves nothing behind, and the messages that
// were acknowledged are all delivered.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/data_home.h"
#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/session_info.h"

#include "platform/file.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::ToolHome;

// A tmpfs of `size` mounted on `dir` for the test's life, then unmounted.
class SmallFilesystem {
public:
    SmallFilesystem(const fs::path& dir, const std::string& size)
        : m_dir(platform::path_text(dir)) {
        fs::create_directories(dir);
        m_mounted =
            run({"mount", "-t", "tmpfs", "-o", "size=" + size + ",mode=0700", "tmpfs", m_dir});
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;
    ~SmallFilesystem() {
        if (m_mounted) {
            run({"umount", m_dir});
        }
    }
    bool mounted() const { return m_mounted; }

private:
    static bool run(std::vector<std::string> args) {
        platform::ProcessLaunch launch;
        launch.program = args.front() == "mount" ? "/bin/mount" : "/bin/umount";
        launch.args.assign(args.begin() + 1, args.end());
        launch.stdin_mode = platform::StdioMode::Null;
        launch.stdout_mode = platform::StdioMode::Null;
        launch.stderr_mode = platform::StdioMode::Null;
        try {
            return platform::ChildProcess::start(launch).wait() == 0;
        } catch (const std::system_error&) {
            return false;
        }
    }

    std::string m_dir;
    bool m_mounted = false;
};

#ifndef _WIN32
std::size_t entries_in(const fs::path& dir) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}
#endif

TEST(FullDisk, AFailedSendLeavesNothingAndEveryAcknowledgedMessageArrives) {
#ifdef _WIN32
    GTEST_SKIP() << "mounts a small tmpfs, which needs Linux";
#else
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounts a small tmpfs, which needs root";
    }
    ToolHome home;
    const fs::path data_home = platform::u8path(home.home()) / "small";
    SmallFilesystem disk(data_home, "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (a container without the right?)";
    }
    const AgentPaths paths(data_home, "bob");
    Mailbox(paths).create();
    SessionInfo session;
    session.agent = "bob";
    session.session_id = new_session_id();
    publish_session_info(paths, session);
    const std::vector<std::pair<std::string, std::string>> on_disk = {
        {"VORN_HOME", platform::path_text(data_home)}};

    std::vector<std::string> acknowledged;
    int failures = 0;
    for (int number = 0; number < 12 && failures < 3; ++number) {
        std::string body = "message " + std::to_string(number) + " ";
        body.resize(200 * 1024, static_cast<char>('a' + number));
        const testing::RunResult sent = home.run({"send", "bob", "alice"}, body, on_disk);
        if (sent.exit_code == 0) {
            acknowledged.push_back(body);
        } else {
            ++failures;
            EXPECT_EQ(sent.exit_code, 1);
            EXPECT_NE(sent.err.find("No space left on device"), std::string::npos) << sent.err;
        }
        EXPECT_EQ(entries_in(paths.staging), 0u) << "after send " << number << ": " << sent.err;
    }
    ASSERT_EQ(failures, 3) << "the disk never filled";
    ASSERT_FALSE(acknowledged.empty());

    const testing::RunResult hook =
        home.run({"hook-check"}, "{\"session_id\":\"" + session.session_id + "\"}", on_disk);
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "");
    std::vector<std::string> delivered;
    for (const auto& message : testing::parse_output(hook.out).messages) {
        delivered.push_back(message.body);
    }
    EXPECT_EQ(delivered, acknowledged);
    EXPECT_EQ(entries_in(paths.inbox), 0u);
    // With the space free again, sends go through.
    EXPECT_EQ(home.run({"send", "bob", "alice"}, "room again\n", on_disk).exit_code, 0);
#endif
}

} // namespace
} // namespace tamsa
