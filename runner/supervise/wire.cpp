/*
 * Packs fields into length-prefixed frames and takes them apart again at the other end. The writer
 * reserves the length bytes first and fills them in when the frame is asked for. The stream
 * gathers arriving bytes until a frame is whole, then hands out a reader that views the stream's
 * own buffer. A read past the end fails the reader for good, so a caller can read a whole message
 * and check once at the end.
 */
#include "runner/supervise/wire.h"

#include <bit>
#include <cstring>
#include <string>

namespace runner::wire {

namespace {

// A frame's length field counts the kind and the fields.
constexpr std::size_t length_size = 4;

void put_le(std::string& out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Takes at most 8 bytes, as a longer view would shift past the value's width. An empty view, which
// a failed take() returns, gives 0.
std::uint64_t get_le(std::string_view bytes) {
    std::uint64_t value = 0;
    // Without the cast to unsigned char, a byte of 0x80 or more could sign-extend and set all the
    // higher bits.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return value;
}

} // namespace

FrameWriter::FrameWriter(std::uint8_t kind) {
    m_bytes.assign(length_size, '\0');
    m_bytes.push_back(static_cast<char>(kind));
}

FrameWriter& FrameWriter::u8(std::uint8_t value) {
    m_bytes.push_back(static_cast<char>(value));
    return *this;
}

FrameWriter& FrameWriter::u32(std::uint32_t value) {
    put_le(m_bytes, value, 4);
    return *this;
}

FrameWriter& FrameWriter::u64(std::uint64_t value) {
    put_le(m_bytes, value, 8);
    return *this;
}

FrameWriter& FrameWriter::f64(double value) {
    return u64(std::bit_cast<std::uint64_t>(value));
}

FrameWriter& FrameWriter::text(std::string_view value) {
    u64(value.size());
    m_bytes.append(value);
    return *this;
}

// The length is worked out from the current size at each call, so fields added after an earlier
// call are counted too. A kind and one u32 make 9 bytes, with a length of 5.
const std::string& FrameWriter::bytes() {
    const std::uint64_t length = m_bytes.size() - length_size;
    for (std::size_t i = 0; i < length_size; ++i)
        m_bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return m_bytes;
}

std::string_view FrameReader::take(std::size_t size) {
    if (!m_ok || m_rest.size() < size) {
        m_ok = false;
        m_rest = {};
        return {};
    }
    const std::string_view taken = m_rest.substr(0, size);
    m_rest.remove_prefix(size);
    return taken;
}

std::uint8_t FrameReader::u8() {
    const std::string_view bytes = take(1);
    return bytes.empty() ? 0 : static_cast<std::uint8_t>(bytes[0]);
}

std::uint32_t FrameReader::u32() {
    return static_cast<std::uint32_t>(get_le(take(4)));
}

std::uint64_t FrameReader::u64() {
    return get_le(take(8));
}

double FrameReader::f64() {
    return std::bit_cast<double>(u64());
}

std::string_view FrameReader::text_view() {
    const std::uint64_t size = u64();
    // Compared as 64 bits before the cast, so that a size too large for std::size_t is refused
    // rather than truncated.
    if (size > m_rest.size()) {
        m_ok = false;
        m_rest = {};
        return {};
    }
    return take(static_cast<std::size_t>(size));
}

std::string FrameReader::text() {
    return std::string(text_view());
}

void FrameStream::add(std::string_view bytes) {
    // What earlier frames used is dropped before the buffer grows.
    if (m_used > 0 && m_used == m_bytes.size()) {
        m_bytes.clear();
        m_used = 0;
    } else if (m_used > 0 && m_used >= m_bytes.size() / 2) {
        // Waiting until about half the buffer is used keeps the tail that moves roughly no longer
        // than what is dropped.
        m_bytes.erase(0, m_used);
        m_used = 0;
    }
    m_bytes.append(bytes);
}

std::optional<FrameReader> FrameStream::next() {
    const std::string_view rest = std::string_view(m_bytes).substr(m_used);
    if (rest.size() < length_size + 1)
        return std::nullopt;
    const std::uint64_t length = get_le(rest.substr(0, length_size));
    if (length == 0 || length > largest_frame)
        throw CorruptChannel("a frame of " + std::to_string(length) +
                             " bytes, which no frame is (the largest holds " +
                             std::to_string(largest_frame) + ")");
    // At least 5 bytes are here, so the subtraction cannot wrap. m_used stays put, and a later
    // call reads the same length again.
    if (rest.size() - length_size < length)
        return std::nullopt;
    const std::string_view body = rest.substr(length_size, static_cast<std::size_t>(length));
    m_used += length_size + static_cast<std::size_t>(length);
    return FrameReader(static_cast<std::uint8_t>(body[0]), body.substr(1));
}

} // namespace runner::wire
