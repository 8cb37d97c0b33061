/*
 * Runs DirWatch against real directories that each test creates afresh: two that a test may watch
 * and one it leaves unwatched. A test starts a watch, creates, moves or removes an entry, and
 * checks what the next wait returns. Waits that should see a change get a timeout of a minute,
 * while those that should see nothing get a few milliseconds, so a passing run stays quick.
 */
#include "platform/dir_watch.h"

#include "platform/file.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough that a wake that ends the wait can only be the change under test.
constexpr std::chrono::milliseconds forever = 60s;

class DirWatchTest : public ::testing::Test {
protected:
    // The member initialisers have run by now, so the paths are set and only the directories
    // remain to be made.
    DirWatchTest() {
        fs::create_directory(m_first);
        fs::create_directory(m_second);
        fs::create_directory(m_elsewhere);
    }

    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    // Declared before the paths, since their initialisers read it.
    TempDir m_dir = TempDir::create("dir_watch_test");
    fs::path m_first = u8path(m_dir.path()) / "first";
    fs::path m_second = u8path(m_dir.path()) / "second";
    fs::path m_elsewhere = u8path(m_dir.path()) / "elsewhere";
};

TEST_F(DirWatchTest, QuietDirectoriesLetTheWaitTimeOut) {
    DirWatch watch = DirWatch::start({path_text(m_first), path_text(m_second)});
    touch(m_elsewhere / "not watched");
    EXPECT_EQ(watch.wait(20ms), DirWatch::Wake::TimedOut);
    EXPECT_EQ(watch.wait(0ms), DirWatch::Wake::TimedOut);
    EXPECT_TRUE(watch.reliable());
}

TEST_F(DirWatchTest, EntryCreatedDuringTheWaitEndsIt) {
    DirWatch watch = DirWatch::start({path_text(m_first)});
    std::thread writer([&] {
        // Makes it likely that the wait is already blocking; the result is the same if it is not,
        // because an earlier change is reported too.
        std::this_thread::sleep_for(20ms);
        touch(m_first / "new");
    });
    EXPECT_EQ(watch.wait(forever), DirWatch::Wake::Changed);
    writer.join();
}

TEST_F(DirWatchTest, ChangeBeforeTheWaitIsReportedOnceAtOnce) {
    DirWatch watch = DirWatch::start({path_text(m_first)});
    touch(m_first / "early");
    EXPECT_EQ(watch.wait(forever), DirWatch::Wake::Changed);
    // The first wait used up the notification, so a second one must find nothing left.
    EXPECT_EQ(watch.wait(20ms), DirWatch::Wake::TimedOut);
}

TEST_F(DirWatchTest, EntryMovedInFromElsewhereEndsTheWait) {
    touch(m_elsewhere / "message");
    DirWatch watch = DirWatch::start({path_text(m_first), path_text(m_second)});
    // The file was written before the watch began, so only its arrival under the new name can end
    // the wait.
    rename_no_replace(path_text(m_elsewhere / "message"), path_text(m_second / "message"));
    EXPECT_EQ(watch.wait(forever), DirWatch::Wake::Changed);
    EXPECT_TRUE(watch.reliable());
}

TEST_F(DirWatchTest, MissingDirectoryCannotBeWatched) {
    // The first directory is valid, so the failure comes after one watch has already been set up.
    EXPECT_THROW(DirWatch::start({path_text(m_first), path_text(m_first / "missing")}),
                 std::system_error);
}

TEST_F(DirWatchTest, RemovedDirectoryMakesTheWatchUnreliable) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows need not report a removed directory to its watcher";
#endif
    DirWatch watch = DirWatch::start({path_text(m_first), path_text(m_second)});
    std::error_code error;
    // The error_code overload turns a refused removal into a skip instead of an exception.
    fs::remove(m_second, error);
    if (error) {
        GTEST_SKIP() << "the system keeps a watched directory: " << error.message();
    }
    EXPECT_EQ(watch.wait(forever), DirWatch::Wake::Changed);
    EXPECT_FALSE(watch.reliable());
    // The other directory is still watched.
    touch(m_first / "still seen");
    EXPECT_EQ(watch.wait(forever), DirWatch::Wake::Changed);
}

} // namespace
} // namespace platform
