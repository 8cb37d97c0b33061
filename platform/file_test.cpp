/*
 * Checks the file functions against real files in a temporary directory that each fixture test
 * gets for itself. Failures are turned into values by error_of and message_of, so that a test can
 * compare the code or the text of what was thrown. Many checks run with a non-ASCII name or a path
 * longer than 260 characters, the two cases in which Windows needs the special path handling. The
 * last test lets threads race for the same files and counts the outcome.
 */
#include "platform/file.h"

#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

namespace fs = std::filesystem;

// `name` inside `dir`, as UTF-8 text.
std::string join(const std::string& dir, const std::string& name) {
    return path_text(u8path(dir) / u8path(name));
}

class FileTest : public ::testing::Test {
protected:
    // A path in the test's directory.
    std::string at(const std::string& name) const { return join(m_dir.path(), name); }

    // Reads through a stream and not through read_file, so a fault shared by the writing and
    // reading functions cannot hide. Binary mode keeps Windows from translating "\r\n" or stopping
    // at Ctrl-Z. A file that cannot be opened reads as empty.
    static std::string contents(const std::string& path) {
        std::ifstream in(u8path(path), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static bool exists(const std::string& path) { return fs::exists(u8path(path)); }

private:
    TempDir m_dir = TempDir::create("platform_file_test_");
};

// The error code `action` throws, or a default code when it throws none.
std::error_code error_of(const std::function<void()>& action) {
    // Only std::system_error becomes a value; any other exception passes through and fails the
    // test. A test that accepts any failure compares the result with a default std::error_code for
    // inequality.
    try {
        action();
    } catch (const std::system_error& error) {
        return error.code();
    }
    return {};
}

// Holds what text handling would damage: a line end, a NUL and a Ctrl-Z. The length comes from
// sizeof, less the terminator, which gives 24 bytes; built from the bare pointer the string would
// stop at the NUL after 10. The space after \x1a ends the escape, which would otherwise take the
// "e" of "end" as another hex digit.
constexpr char raw_bytes[] = "line\r\nNUL \0 Ctrl-Z \x1a end";
const std::string bytes(raw_bytes, sizeof raw_bytes - 1);
const std::string unicode_name = "\xc3\xbc \xe2\x9c\x93 \xe6\x97\xa5\xe6\x9c\xac";

TEST_F(FileTest, TextAndPathsRoundTrip) {
    EXPECT_EQ(path_text(u8path(unicode_name)), unicode_name);
    write_new_file_durably(at(unicode_name), "x");
    bool listed = false;
    for (const fs::directory_entry& entry : fs::directory_iterator(u8path(at(".")))) {
        listed = listed || path_text(entry.path().filename()) == unicode_name;
    }
    EXPECT_TRUE(listed);
}

TEST_F(FileTest, NewFileHoldsTheBytesExactlyAndIsNeverReplaced) {
    // c_str() gives both elements the type const char*, without which the braced list has no
    // single type to deduce.
    for (const std::string name : {"plain", unicode_name.c_str()}) {
        const std::string path = at(name);
        write_new_file_durably(path, bytes);
        EXPECT_EQ(contents(path), bytes) << name;
        EXPECT_EQ(error_of([&] { write_new_file_durably(path, "other"); }), std::errc::file_exists)
            << name;
        // The refused call must not run its clean-up on a file that it did not create.
        EXPECT_EQ(contents(path), bytes) << name;
    }
#ifndef _WIN32
    const fs::perms perms = fs::status(u8path(at("plain"))).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
}

TEST_F(FileTest, RenameMovesWithoutReplacing) {
    write_new_file_durably(at("a"), "A");
    write_new_file_durably(at("b"), "B");
    rename_no_replace(at("a"), at(unicode_name));
    EXPECT_FALSE(exists(at("a")));
    EXPECT_EQ(contents(at(unicode_name)), "A");

    // A refused rename must leave both files as they were, so each content is read again below.
    EXPECT_EQ(error_of([&] { rename_no_replace(at("b"), at(unicode_name)); }),
              std::errc::file_exists);
    EXPECT_EQ(contents(at("b")), "B");
    EXPECT_EQ(contents(at(unicode_name)), "A");

    EXPECT_EQ(error_of([&] { rename_no_replace(at("a"), at("c")); }),
              std::errc::no_such_file_or_directory);
    EXPECT_FALSE(exists(at("c")));
}

TEST_F(FileTest, PrivateDirectories) {
    create_private_directory(at(unicode_name));
    EXPECT_TRUE(fs::is_directory(u8path(at(unicode_name))));
    EXPECT_NO_THROW(create_private_directory(at(unicode_name))); // already there
    EXPECT_NO_THROW(sync_directory(at(unicode_name)));
#ifndef _WIN32
    const fs::perms perms = fs::status(u8path(at(unicode_name))).permissions();
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif

    write_new_file_durably(at("file"), "");
    EXPECT_EQ(error_of([&] { create_private_directory(at("file")); }), std::errc::not_a_directory);
    // Unlike create_private_directories, this one makes a single level, so a missing parent is an
    // error.
    EXPECT_EQ(error_of([&] { create_private_directory(join(at("missing"), "child")); }),
              std::errc::no_such_file_or_directory);
    EXPECT_NE(error_of([&] { sync_directory(at("missing")); }), std::error_code());
}

TEST_F(FileTest, PrivateDirectoriesWithTheirParents) {
    // Each missing folder on the way is made, the deepest past MAX_PATH (260) on Windows.
    const std::string top = at("top");
    // The three long names and their separators alone make 303 characters, while each name stays
    // below the 255 that file systems commonly allow for one component.
    const std::string deepest =
        join(join(join(join(top, unicode_name), std::string(100, 'a')), std::string(100, 'b')),
             std::string(100, 'c'));
    create_private_directories(deepest);
    EXPECT_EQ(file_type(deepest), FileType::Directory);
    EXPECT_NO_THROW(create_private_directories(deepest)); // already there
    const std::string beside = join(join(top, unicode_name), "beside");
    create_private_directories(beside); // only the last one new
    EXPECT_EQ(file_type(beside), FileType::Directory);
#ifndef _WIN32
    // Checks a parent made on the way as well as the last folder, since both must be private.
    for (const std::string& dir : {top, deepest}) {
        const fs::perms perms = fs::status(u8path(dir)).permissions();
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << dir;
    }
#endif

    // A file on the way is no folder, whichever level it stands at; the failure names the folder
    // asked for.
    write_new_file_durably(at("file"), "");
    for (const std::string& blocked :
         {at("file"), join(at("file"), "child"), join(join(at("file"), "child"), "grandchild")}) {
        try {
            create_private_directories(blocked);
            ADD_FAILURE() << "made " << blocked;
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::errc::not_a_directory) << blocked;
            // The path is searched together with the colon that follows it, so a message that
            // names a folder further down does not match.
            EXPECT_NE(std::string(error.what()).find("directory " + blocked + ":"),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(file_type(at("file")), FileType::File);
}

// The system's message for a failure of `action`, or nothing when it does not fail.
std::string message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return error.what();
    }
    return {};
}

// A folder `dir` whose path is at least `length` characters long, made of `dir` and folders in
// it of 100 characters at most: past MAX_PATH (260) for a length of 400.
std::string deep_folder(const std::string& dir, std::size_t length) {
    std::string path = dir;
    create_private_directory(path);
    while (path.size() < length) {
        // Each pass adds a separator and at least one character, so the loop ends, at most one
        // character past the length. From 50 towards 400 the path grows to 151, 252 and 353, then
        // takes a name of 47 and ends at 401. For a length of 0 the loop does not run and `dir`
        // itself is returned.
        path = join(path, std::string(std::min<std::size_t>(100, length - path.size()), 'd'));
        create_private_directory(path);
    }
    return path;
}

TEST(SystemPath, IsTheExtendedLengthFormOnWindowsAndThePathElsewhere) {
    const std::string cwd = path_text(fs::current_path());
#ifdef _WIN32
    // Windows does not interpret what follows \\?\, so "/", "." and ".." have to be gone from the
    // expected text. A path that already has the prefix stays as it is, and an empty one stays
    // empty instead of becoming the current directory.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\dir\\file", "\\\\?\\C:\\dir\\file"},
        {"C:/dir/./sub/../file", "\\\\?\\C:\\dir\\file"},
        {"\\\\server\\share\\file", "\\\\?\\UNC\\server\\share\\file"},
        {"\\\\?\\C:\\as\\given", "\\\\?\\C:\\as\\given"},
        {"NUL", "\\\\.\\NUL"}, // a device
        {"relative", "\\\\?\\" + join(cwd, "relative")},
        {unicode_name, "\\\\?\\" + join(cwd, unicode_name)},
        {"", ""},
    };
#else
    // The dots stay: if "sub" were a symbolic link, cutting out "sub/.." could name another file.
    const std::pair<std::string, std::string> cases[] = {
        {"/dir/./sub/../file", "/dir/./sub/../file"},
        {"relative", "relative"},
        {unicode_name, unicode_name},
    };
#endif
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(system_path(given), expected) << given;
    }
}

TEST_F(FileTest, EveryOperationWorksInAShortAndInAVeryLongPath) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{400}}) {
        const std::string dir = deep_folder(at("base" + std::to_string(length)), length);
        SCOPED_TRACE("folder of " + std::to_string(dir.size()) + " characters");
        const std::string file = join(dir, "file");
        const std::string sub = join(dir, "sub");
        const std::string missing = join(dir, "missing");

        write_new_file_durably(file, bytes);
        write_new_file(join(dir, unicode_name), "");
        create_private_directory(sub);
        EXPECT_EQ(file_type(file), FileType::File);
        EXPECT_EQ(file_type(sub), FileType::Directory);
        EXPECT_EQ(file_type(missing), FileType::NotFound);
        EXPECT_EQ(file_type(join(missing, "child")), FileType::NotFound);
        // One byte more than the file holds returns just its 24 bytes, and the limit of 4 below
        // returns "line".
        EXPECT_EQ(read_file(file, bytes.size() + 1), bytes);
        EXPECT_EQ(read_file(file, 4), bytes.substr(0, 4));
        EXPECT_EQ(read_file(missing, 4), std::nullopt);

        // The map makes the comparison independent of the listing order. A name reported twice
        // fails at emplace, and a "." or ".." would show up as an extra key.
        std::map<std::string, bool> listed;
        list_directory(dir, [&](const DirEntry& entry) {
            EXPECT_TRUE(listed.emplace(entry.name, entry.is_directory).second) << entry.name;
        });
        const std::map<std::string, bool> expected = {
            {"file", false}, {"sub", true}, {unicode_name, false}};
        EXPECT_EQ(listed, expected);

        const auto modified = modification_time(file);
        const auto now = std::chrono::system_clock::now();
        // An hour either way allows for coarse time stamps, yet a wrong epoch or unit in the
        // conversion would land far outside it.
        EXPECT_LT(modified, now + std::chrono::hours(1));
        EXPECT_GT(modified, now - std::chrono::hours(1));

        write_new_file(join(dir, "new"), "new");
        rename_replace(join(dir, "new"), file);
        EXPECT_EQ(read_file(file, 100), "new");
        EXPECT_EQ(file_type(join(dir, "new")), FileType::NotFound);
        // This also puts a file into `sub`, which the removal below needs in order to fail.
        rename_no_replace(file, join(sub, "moved"));
        EXPECT_EQ(read_file(join(sub, "moved"), 100), "new");

        EXPECT_NE(error_of([&] { remove_path(sub); }), std::error_code()) << "not empty";
        EXPECT_TRUE(remove_path(join(sub, "moved")));
        // The second removal finds nothing, which is reported as false and not as an error.
        EXPECT_FALSE(remove_path(join(sub, "moved")));
        EXPECT_TRUE(remove_path(sub));
        EXPECT_EQ(file_type(sub), FileType::NotFound);
        EXPECT_TRUE(remove_path(join(dir, unicode_name)));
    }
}

TEST_F(FileTest, FailuresNameThePathAsGiven) {
    const std::string dir = deep_folder(at("base"), 400);
    const std::string missing = join(dir, "missing");
    const std::string file = join(dir, "file");
    write_new_file(file, "");
    // Each action fails for a reason set up above: a missing folder, a missing file, a file that
    // already exists, a missing source and a folder that still holds "file".
    const std::function<void()> actions[] = {
        [&] { list_directory(missing, [](const DirEntry&) {}); },
        [&] { modification_time(missing); },
        [&] { write_new_file(file, ""); },
        [&] { rename_replace(missing, file); },
        [&] { remove_path(dir); },
    };
    for (const auto& action : actions) {
        const std::string message = message_of(action);
        // An action that does not fail is caught here too, since its empty message cannot contain
        // `dir`.
        EXPECT_NE(message.find(dir), std::string::npos) << message;
        EXPECT_EQ(message.find("\\\\?\\"), std::string::npos) << message;
    }
}

// Of several threads moving the same files each into a folder of its own, exactly one moves each
// file; every other one learns that the file is gone.
TEST_F(FileTest, ConcurrentRenamesMoveEachFileOnce) {
    constexpr int files = 200;
    constexpr int threads = 4;
    create_private_directory(at("inbox"));
    for (int i = 0; i < files; ++i) {
        write_new_file_durably(join(at("inbox"), std::to_string(i)), std::to_string(i));
    }
    std::atomic<int> moved{0};
    std::atomic<int> gone{0};
    // Each thread writes only to its own element, and the elements are read after the joins, so no
    // lock is needed.
    std::vector<std::string> unexpected(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        const std::string folder = at("claims" + std::to_string(t));
        // The target folder must exist before its worker starts: a rename into a missing one would
        // give the same error as a source that is gone and be counted as such.
        create_private_directory(folder);
        // `t` and `folder` are copied because they end with each turn of the loop while the thread
        // still runs; what is captured by reference outlives the joins.
        workers.emplace_back([&, t, folder] {
            for (int i = 0; i < files; ++i) {
                const std::string name = std::to_string(i);
                const std::error_code error = error_of(
                    [&] { rename_no_replace(join(at("inbox"), name), join(folder, name)); });
                if (!error) {
                    ++moved;
                } else if (error == std::errc::no_such_file_or_directory) {
                    ++gone;
                } else {
                    unexpected[t] = error.message();
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::string& message : unexpected) {
        EXPECT_EQ(message, "");
    }
    // Of the 800 attempts, 200 must succeed and the other 600 must find the file gone.
    EXPECT_EQ(moved.load(), files);
    EXPECT_EQ(gone.load(), files * (threads - 1));
    int found = 0;
    for (int t = 0; t < threads; ++t) {
        for (const fs::directory_entry& entry :
             fs::directory_iterator(u8path(at("claims" + std::to_string(t))))) {
            // Each file was written with its own name as content, "17" in file 17, so a mix-up
            // between files would show.
            EXPECT_EQ(contents(path_text(entry.path())), path_text(entry.path().filename()));
            ++found;
        }
    }
    // Counts what is really on disk: a file lost, or present in two folders, would go unnoticed in
    // the threads' own counts.
    EXPECT_EQ(found, files);
}

} // namespace
} // namespace platform
