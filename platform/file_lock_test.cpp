/*
 * Checks with real lock files in a temporary directory that a second try_lock gets nothing while a
 * FileLock holds the file, even after a move, that leaving the scope frees it, and that a file
 * which cannot be created throws instead of looking like a held lock.
 */
#include "platform/file_lock.h"

#include "platform/file.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace platform {
namespace {

namespace fs = std::filesystem;

TEST(FileLock, OneHolderAtATimeUntilItLetsGo) {
    TempDir dir = TempDir::create("file_lock_test");
    const std::string path = path_text(u8path(dir.path()) / "agent.lock");
    {
        std::optional<FileLock> first = FileLock::try_lock(path);
        ASSERT_TRUE(first);
        EXPECT_TRUE(fs::is_regular_file(u8path(path)));
#ifndef _WIN32
        EXPECT_EQ(fs::status(u8path(path)).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
#endif
        EXPECT_FALSE(FileLock::try_lock(path));
        // Moving the lock keeps it held.
        FileLock moved = std::move(*first);
        // The moved-from object no longer owns the Impl, so destroying it must not release the
        // lock.
        first.reset();
        EXPECT_FALSE(FileLock::try_lock(path));
    }
    std::optional<FileLock> again = FileLock::try_lock(path);
    EXPECT_TRUE(again);
}

TEST(FileLock, FileInAMissingDirectoryIsAnError) {
    TempDir dir = TempDir::create("file_lock_test");
    EXPECT_THROW(FileLock::try_lock(path_text(u8path(dir.path()) / "missing" / "agent.lock")),
                 std::system_error);
}

} // namespace
} // namespace platform
