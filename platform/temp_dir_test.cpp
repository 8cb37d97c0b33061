/*
 * Exercises the life of a TempDir on the real file system: creation, removal at scope end or
 * during unwinding, and transfer by move. Most tests copy the path to a string outside the owner's
 * scope, because they must look at the disk after the owner is gone.
 */
#include "platform/temp_dir.h"

#include "platform/file.h"
#include "platform/scoped_env_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace platform {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;

// TempDir paths are UTF-8 text, which a std::filesystem::path made from a narrow string would read
// in the ANSI code page on Windows: every path here goes through u8path.

void fill_tree(const fs::path& root) {
    // Creates both levels at once. Each stream below is a temporary that closes at the end of its
    // statement, so no file is still open when the tree is removed.
    fs::create_directories(root / "sub" / "deeper");
    std::ofstream(root / "top.txt") << "top";
    std::ofstream(root / "sub" / "deeper" / "inner.txt") << "inner";
}

TEST(TempDir, IsAPrivateUniqueAbsoluteDirectory) {
    // The same prefix twice, so that the names can differ only in the generated part.
    const TempDir first = TempDir::create("platform_test_");
    const TempDir second = TempDir::create("platform_test_");
    for (const TempDir* dir : {&first, &second}) {
        const fs::path path = u8path(dir->path());
        EXPECT_TRUE(path.is_absolute()) << dir->path();
        EXPECT_TRUE(fs::is_directory(path)) << dir->path();
        EXPECT_TRUE(fs::is_empty(path)) << dir->path();
        // rfind with position 0 matches only at the start, so a result of 0 means the name begins
        // with the prefix.
        EXPECT_EQ(path_text(path.filename()).rfind("platform_test_", 0), 0u) << dir->path();
#ifndef _WIN32
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all) << dir->path();
#endif
    }
    EXPECT_NE(first.path(), second.path());
}

TEST(TempDir, RemovesItsTreeWhenDestroyed) {
    std::string path;
    {
        const TempDir dir = TempDir::create("platform_test_");
        path = dir.path();
        fill_tree(u8path(path));
        ASSERT_TRUE(fs::exists(u8path(path) / "sub" / "deeper" / "inner.txt"));
    }
    EXPECT_FALSE(fs::exists(u8path(path)));
}

// Windows holds paths to MAX_PATH (260 characters) unless they are given in their extended-length
// form; a tree deeper than that is removed all the same, read-only files included.
TEST(TempDir, RemovesATreePastMaxPath) {
    std::string path;
    std::string deepest;
    {
        const TempDir dir = TempDir::create("platform_test_");
        path = dir.path();
        deepest = path;
        // Each turn adds a separator and 100 characters: a 30-character start grows to 131, 232,
        // 333 and then 434, where the loop ends. The single names stay short enough for usual file
        // systems; only the whole path is long.
        while (deepest.size() < 400) {
            deepest = path_text(u8path(deepest) / std::string(100, 'd'));
            create_private_directory(deepest);
        }
        write_new_file(path_text(u8path(deepest) / "inner.txt"), "inner");
        const fs::path read_only = u8path(path) / "read-only.txt";
        std::ofstream(read_only) << "kept?";
        fs::permissions(read_only, fs::perms::owner_read, fs::perm_options::replace);
        // Shows that the deep file really exists, since otherwise the NotFound checks below would
        // prove nothing.
        ASSERT_EQ(file_type(path_text(u8path(deepest) / "inner.txt")), FileType::File);
    }
    // Asks through file_type, as the creation above went through the platform's own functions,
    // rather than through std::filesystem.
    EXPECT_EQ(file_type(deepest), FileType::NotFound);
    EXPECT_EQ(file_type(path), FileType::NotFound);
}

TEST(TempDir, RemovesItsTreeWhenAnExceptionUnwindsThroughTheOwner) {
    // The directory is a member here, so its removal depends on the destructor of the enclosing
    // object running as the stack unwinds.
    struct Owner {
        TempDir dir = TempDir::create("platform_test_");
    };
    std::string path;
    try {
        Owner owner;
        path = owner.dir.path();
        fill_tree(u8path(path));
        throw std::runtime_error("abandon");
    } catch (const std::runtime_error&) {
    }
    // std::system_error derives from std::runtime_error, so a failed create would also land in the
    // catch above. The path would then still be empty, and this stops the test from passing on it.
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(u8path(path)));
}

TEST(TempDir, MovesHandOverTheDirectory) {
    TempDir source = TempDir::create("platform_test_");
    const std::string path = source.path();
    TempDir moved(std::move(source));
    EXPECT_EQ(moved.path(), path);
    // Reading the source after the move is intended: an emptied path is part of what a move
    // promises here.
    EXPECT_EQ(source.path(), "");
    { TempDir emptied = std::move(source); } // an emptied owner removes nothing
    EXPECT_TRUE(fs::is_directory(u8path(path)));

    TempDir target = TempDir::create("platform_test_");
    const std::string replaced = target.path();
    // The target already owns a directory, so this assignment has to remove one tree and take over
    // another.
    target = std::move(moved);
    EXPECT_EQ(target.path(), path);
    EXPECT_FALSE(fs::exists(u8path(replaced))) << "the replaced directory is removed";
    EXPECT_TRUE(fs::is_directory(u8path(path)));
}

#ifndef _WIN32
TEST(TempDir, LivesInTmpdir) {
    const TempDir outer = TempDir::create("platform_test_");
    // Declared between the two directories on purpose: locals die in reverse order, so inner is
    // removed first, then the variable's override ends, then outer goes.
    const ScopedEnv tmpdir("TMPDIR", outer.path());
    const TempDir inner = TempDir::create("inner_");
    // Holds only if create keeps TMPDIR's spelling, since paths compare by their text and not by
    // the directory they reach.
    EXPECT_EQ(fs::path(inner.path()).parent_path(), fs::path(outer.path()));
}
#endif

} // namespace
} // namespace platform
