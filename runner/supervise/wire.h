#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The byte form of what a supervising run and its worker copy tell each other: frames of a length,
// a kind and fields in a fixed order. Both ends are the same executable, so the form needs no
// versions: little-endian integers, texts with their length in front, doubles by their bits.
namespace runner::wire {

// The largest frame either end sends: a longer length is a damaged stream, not a frame to wait
// for (a worker's output goes in pieces no larger than output_piece).
constexpr std::size_t largest_frame = std::size_t{16} << 20;
constexpr std::size_t output_piece = std::size_t{1} << 20;

// What the other end sent cannot be what that end writes: a stray write, or memory that a test
// scribbled on. The text says what was wrong.
class CorruptChannel : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Builds one frame: its kind, then fields; bytes() gives the whole frame, length included.
class FrameWriter {
public:
    explicit FrameWriter(std::uint8_t kind);
    FrameWriter& u8(std::uint8_t value);
    FrameWriter& u32(std::uint32_t value);
    FrameWriter& u64(std::uint64_t value);
    FrameWriter& f64(double value);
    FrameWriter& text(std::string_view value);
    const std::string& bytes();

private:
    std::string m_bytes;
};

// Reads the fields of one frame in the order they were written. A frame that ends early, or a
// field that cannot be, leaves the reader failed, with zeros and empty texts from then on.
class FrameReader {
public:
    FrameReader(std::uint8_t kind, std::string_view fields) : m_kind(kind), m_rest(fields) {}
    std::uint8_t kind() const { return m_kind; }
    std::uint8_t u8();
    std::uint32_t u32();
    std::uint64_t u64();
    double f64();
    std::string text();
    std::string_view text_view(); // points into the frame
    // Every field read and nothing left over.
    bool ok() const { return m_ok && m_rest.empty(); }
    // No field so far ran past the end.
    bool intact() const { return m_ok; }
    std::size_t remaining() const { return m_rest.size(); }

private:
    std::string_view take(std::size_t size);

    std::uint8_t m_kind;
    std::string_view m_rest;
    bool m_ok = true;
};

// Cuts a stream of bytes into frames as they arrive, in whatever pieces.
class FrameStream {
public:
    void add(std::string_view bytes);
    // The next whole frame, when one has arrived; it points into the stream, valid until add().
    // Throws CorruptChannel for a length of 0 or past largest_frame, which no frame has.
    std::optional<FrameReader> next();
    // Bytes of a frame that has not arrived whole (at the end of the stream: a cut-off frame).
    bool holds_partial() const { return m_used < m_bytes.size(); }

private:
    std::string m_bytes;
    std::size_t m_used = 0; // bytes of m_bytes already taken as frames
};

} // namespace runner::wire
