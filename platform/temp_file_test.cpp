/*
 * Exercises TempFile on the real file system: reads and writes at offsets, cleanup, the default
 * directory and the error text. Where a test makes its own TempDir, it declares it before the
 * files, so the files are destroyed first and their handles are closed by the time the directory
 * is removed.
 */
#include "platform/temp_file.h"

#include "platform/file.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace platform {
namespace {

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    list_directory(dir, [&](const DirEntry& entry) { names.push_back(entry.name); });
    return names;
}

// Shrinks the string to the count that read_at returned, so a short read shows up as a shorter
// string and not as trailing zero bytes.
std::string read_back(const TempFile& file, std::uint64_t offset, std::size_t size) {
    std::string bytes(size, '\0');
    bytes.resize(file.read_at(offset, bytes.data(), size));
    return bytes;
}

TEST(TempFile, ReadsBackWhatWasWrittenAtEachOffset) {
    const TempDir dir = TempDir::create("temp_file_test_");
    TempFile file = TempFile::create(dir.path(), "spill-");
    file.write_at(0, "hello ");
    // The three writes adjoin: 6 + 100,000 = 100,006, where "end" goes, which makes the file
    // 100,009 bytes long.
    file.write_at(6, std::string(100'000, 'x'));
    file.write_at(100'006, "end");
    file.write_at(0, "J"); // over what stands there

    EXPECT_EQ(read_back(file, 0, 7), "Jello x");
    EXPECT_EQ(read_back(file, 100'005, 4), "xend");
    // Where the file ends, fewer bytes come, then none.
    EXPECT_EQ(read_back(file, 100'007, 10), "nd");
    // Starting far past the end yields an empty result, not an exception.
    EXPECT_EQ(read_back(file, 200'000, 10), "");
}

TEST(TempFile, LeavesNothingInItsDirectoryOnceDestroyed) {
    const TempDir dir = TempDir::create("temp_file_test_");
    {
        TempFile first = TempFile::create(dir.path(), "spill-");
        // Same directory and prefix as the first file; the differing contents read back below show
        // that the two are separate files.
        TempFile second = TempFile::create(dir.path(), "spill-");
        first.write_at(0, "one");
        second.write_at(0, "two");
        EXPECT_EQ(read_back(first, 0, 3), "one");
        EXPECT_EQ(read_back(second, 0, 3), "two");
#ifndef _WIN32
        // Nameless from the start on POSIX; on Windows the name goes when the handle closes.
        EXPECT_TRUE(entries_of(dir.path()).empty());
#endif
        // The open file passes to `moved`, and `first` is then destroyed without one.
        TempFile moved = std::move(first);
        EXPECT_EQ(read_back(moved, 0, 3), "one");
    }
    EXPECT_TRUE(entries_of(dir.path()).empty());
}

TEST(TempFile, InTheSystemTemporaryDirectoryWhenNoneIsNamed) {
    TempFile file = TempFile::create("", "temp_file_test_");
    file.write_at(0, "bytes");
    EXPECT_EQ(read_back(file, 0, 5), "bytes");
}

TEST(TempFile, ADirectoryThatCannotTakeItGivesAnErrorNamingIt) {
    const TempDir dir = TempDir::create("temp_file_test_");
    // Covers a directory that does not exist and a path that names a regular file, which the loop
    // creates just before use.
    for (const std::string& where : {dir.path() + "/missing", dir.path() + "/a_file"}) {
        if (where.ends_with("a_file"))
            write_file(where, "not a directory");
        try {
            TempFile::create(where, "spill-");
            ADD_FAILURE() << "made a file in " << where;
        } catch (const std::system_error& error) {
            // rfind with position 0 matches only at the start, so this checks the prefix and
            // leaves open the system's own message, which differs by platform.
            EXPECT_EQ(
                std::string(error.what()).rfind("cannot create a temporary file in " + where, 0),
                0u)
                << error.what();
        }
    }
}

} // namespace
} // namespace platform
