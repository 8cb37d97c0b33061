/*
 * Sends frames from the writer through the stream to the reader in memory, then feeds the stream
 * cut-off frames and impossible lengths. Each test builds its own bytes and shares no state with
 * the others.
 */
#include "runner/supervise/wire.h"

#include <gtest/gtest.h>

#include <limits>

namespace runner::wire {
namespace {

TEST(WireTest, FieldsComeBackInTheirOrder) {
    FrameWriter out('x');
    // 200 and every byte of 0xDEADBEEF have their top bit set, so a sign-extending read would show
    // here.
    out.u8(200).u32(0xDEADBEEF).u64(std::numeric_limits<std::uint64_t>::max()).f64(-0.25);
    // The explicit length 3 keeps the zero byte inside the text, which a read up to a terminator
    // would lose.
    out.text(std::string("a\0b", 3)).text("");
    FrameStream stream;
    stream.add(out.bytes());
    std::optional<FrameReader> in = stream.next();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->kind(), 'x');
    EXPECT_EQ(in->u8(), 200);
    EXPECT_EQ(in->u32(), 0xDEADBEEFu);
    EXPECT_EQ(in->u64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(in->f64(), -0.25);
    EXPECT_EQ(in->text(), std::string("a\0b", 3));
    EXPECT_EQ(in->text(), "");
    EXPECT_TRUE(in->ok());
    EXPECT_FALSE(stream.next());
    EXPECT_FALSE(stream.holds_partial());
}

// Pipes hand frames over in any pieces: a byte at a time, or several frames in one read.
TEST(WireTest, AStreamCutsFramesOutOfAnyPieces) {
    std::string bytes;
    for (std::uint64_t i = 0; i < 3; ++i) {
        FrameWriter out('n');
        // The frames take 21, 1021 and 2021 bytes, so pieces of 7 end exactly on the first frame's
        // end but straddle the second's.
        out.u64(i).text(std::string(i * 1000, 'z'));
        bytes += out.bytes();
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, bytes.size()}) {
        FrameStream stream;
        std::vector<std::uint64_t> seen;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            stream.add(std::string_view(bytes).substr(at, piece));
            // One add() may complete several frames: with the whole 3063 bytes as a single piece,
            // all three come out here.
            while (std::optional<FrameReader> in = stream.next()) {
                seen.push_back(in->u64());
                EXPECT_EQ(in->text().size(), seen.back() * 1000);
                EXPECT_TRUE(in->ok());
            }
        }
        EXPECT_EQ(seen, (std::vector<std::uint64_t>{0, 1, 2})) << piece;
        EXPECT_FALSE(stream.holds_partial());
    }
}

TEST(WireTest, AFrameCutShortIsNoFrameAndShortFieldsFailTheReader) {
    FrameWriter out('t');
    out.text("whole text");
    const std::string bytes = out.bytes();
    FrameStream stream;
    // The length announces 19 bytes and only 18 follow it.
    stream.add(bytes.substr(0, bytes.size() - 1));
    EXPECT_FALSE(stream.next());
    EXPECT_TRUE(stream.holds_partial());

    // A text whose length runs past the frame.
    FrameWriter lying('t');
    // The frame itself is whole, so next() hands it out; only the text size inside it is false,
    // and text() finds that.
    lying.u64(1'000'000);
    FrameStream other;
    other.add(lying.bytes());
    std::optional<FrameReader> in = other.next();
    ASSERT_TRUE(in);
    EXPECT_EQ(in->text(), "");
    EXPECT_FALSE(in->ok());
    // The failure sticks: later reads give zeros too.
    EXPECT_EQ(in->u64(), 0u);
}

// A length that no frame has is a damaged stream, not a frame to wait for (and buffer).
TEST(WireTest, ALengthOfNoFrameBreaksTheStream) {
    for (const std::uint32_t length :
         {std::uint32_t{0}, static_cast<std::uint32_t>(largest_frame + 1),
          std::uint32_t{0xFFFFFFFF}}) {
        // Built by hand, since FrameWriter writes only the true length.
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
        bytes += "kind and more";
        FrameStream stream;
        stream.add(bytes);
        // Only 13 bytes follow the length, so the throw shows that it is judged before the body
        // has arrived.
        EXPECT_THROW(stream.next(), CorruptChannel) << length;
    }
}

} // namespace
} // namespace runner::wire
