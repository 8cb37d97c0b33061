#include "runner/core/captured_output.h"

#include "platform/file.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace runner {
namespace {

// Bytes that show where each one stood: numbered lines of varying length.
std::string numbered_bytes(std::size_t size) {
    std::string bytes;
    for (std::size_t line = 0; bytes.size() < size; ++line)
        bytes += std::to_string(line) + std::string(line % 97, '.') + "\n";
    bytes.resize(size);
    return bytes;
}

// Appends `bytes` in pieces of the given sizes, taken in turn.
void append_in_pieces(CapturedOutput& output, std::string_view bytes,
                      const std::vector<std::size_t>& sizes) {
    for (std::size_t i = 0; !bytes.empty(); ++i) {
        const std::size_t size = std::min(bytes.size(), sizes[i % sizes.size()]);
        output.append(bytes.substr(0, size));
        bytes.remove_prefix(size);
    }
}

std::vector<std::string> pieces_of(const CapturedOutput& output) {
    std::vector<std::string> pieces;
    output.for_each_piece([&](std::string_view piece) { pieces.emplace_back(piece); });
    return pieces;
}

std::size_t entries_in(const std::string& dir) {
    std::size_t count = 0;
    platform::list_directory(dir, [&](const platform::DirEntry&) { ++count; });
    return count;
}

struct SpillDir {
    platform::TempDir dir = platform::TempDir::create("captured_output_test_");
    SpillPolicy policy;
    explicit SpillDir(std::size_t limit) : policy{limit, dir.path()} {}
};

TEST(CapturedOutput, UpToTheLimitStaysInMemoryAndComesAsOnePiece) {
    const SpillDir spill(1000);
    CapturedOutput output(spill.policy);
    EXPECT_TRUE(output.empty());
    EXPECT_TRUE(pieces_of(output).empty());
    const std::string bytes = numbered_bytes(1000);
    append_in_pieces(output, bytes, {1, 10, 100});
    EXPECT_FALSE(output.spilled());
    EXPECT_EQ(output.size(), 1000u);
    EXPECT_EQ(pieces_of(output), std::vector<std::string>{bytes});
    EXPECT_EQ(entries_in(spill.dir.path()), 0u);
}

// Small and large appends, the first spill in the middle of one: every byte comes back in order,
// in pieces no larger than piece_size, and the file is gone with the store.
TEST(CapturedOutput, PastTheLimitMovesToAFileAndReadsBackEveryByteInOrder) {
    const std::size_t piece = CapturedOutput::piece_size;
    for (const std::vector<std::size_t>& sizes :
         {std::vector<std::size_t>{7, 300, 1}, {piece - 1, 2}, {3 * piece + 5}, {piece, piece}}) {
        const SpillDir spill(100'000);
        const std::string bytes = numbered_bytes(10 * piece + 123);
        {
            CapturedOutput output(spill.policy);
            append_in_pieces(output, bytes, sizes);
            ASSERT_TRUE(output.spilled());
            EXPECT_TRUE(output.spill_error().empty()) << output.spill_error();
            EXPECT_EQ(output.size(), bytes.size());
            std::string read;
            for (const std::string& p : pieces_of(output)) {
                EXPECT_LE(p.size(), piece);
                read += p;
            }
            EXPECT_TRUE(read == bytes) << "first piece size " << sizes[0];
#ifndef _WIN32
            EXPECT_EQ(entries_in(spill.dir.path()), 0u); // nameless from the start
#endif
        }
        EXPECT_EQ(entries_in(spill.dir.path()), 0u);
    }
}

TEST(CapturedOutput, ALimitOfZeroSpillsFromTheFirstByte) {
    const SpillDir spill(0);
    CapturedOutput output(spill.policy);
    output.append("x");
    EXPECT_TRUE(output.spilled());
    EXPECT_EQ(output.to_string(), "x");
}

TEST(CapturedOutput, MovingHandsOverTheBytesAndTheFile) {
    const SpillDir spill(10);
    CapturedOutput output(spill.policy);
    const std::string bytes = numbered_bytes(CapturedOutput::piece_size * 2);
    output.append(bytes);
    CapturedOutput moved = std::move(output);
    EXPECT_TRUE(moved.spilled());
    EXPECT_TRUE(moved.to_string() == bytes);
    EXPECT_TRUE(output.empty()); // NOLINT(bugprone-use-after-move): a moved-from store is empty
    output.append("again");
    EXPECT_EQ(output.to_string(), "again");
}

// A directory that cannot take the file: nothing is lost, the bytes stay in memory in order, and
// the error says why, naming the directory.
TEST(CapturedOutput, WhenNoFileCanBeMadeTheBytesStayInMemoryAndTheErrorSaysWhy) {
    const SpillDir spill(100);
    const SpillPolicy missing{100, spill.dir.path() + "/missing"};
    CapturedOutput output(missing);
    const std::string bytes = numbered_bytes(CapturedOutput::piece_size * 3);
    append_in_pieces(output, bytes, {50, 5000});
    EXPECT_FALSE(output.spilled());
    EXPECT_EQ(
        output.spill_error().rfind("cannot create a temporary file in " + missing.directory, 0), 0u)
        << output.spill_error();
    EXPECT_TRUE(output.to_string() == bytes);
}

#ifndef _WIN32
// A file that stops taking bytes part of the way (here the process's file size limit, which gives
// EFBIG): it keeps what it took, the rest follows in memory.
TEST(CapturedOutput, WhenTheFileStopsTakingBytesTheRestStaysInMemoryAfterIt) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const SpillDir spill(1000);
    const std::string bytes = numbered_bytes(CapturedOutput::piece_size * 8);
    CapturedOutput output(spill.policy);
    {
        rlimit small = before;
        small.rlim_cur = CapturedOutput::piece_size * 3;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        append_in_pieces(output, bytes, {4096});
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &before), 0);
    }
    EXPECT_TRUE(output.spilled());
    EXPECT_NE(output.spill_error().find("cannot write a temporary file"), std::string::npos)
        << output.spill_error();
    EXPECT_TRUE(output.to_string() == bytes);
}
#endif

} // namespace
} // namespace runner
