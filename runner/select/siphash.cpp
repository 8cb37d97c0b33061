/*
 * Computes SipHash over bytes that arrive in pieces. Bytes gather in a tail word; a full word goes
 * through the compression rounds, and finishing mixes the last partial word and the length into a
 * copy. The result therefore depends on the bytes and not on how the writes were split.
 */
#include "runner/select/siphash.h"

#include <bit>

namespace runner::select {
namespace {

// Refers to the hasher's words instead of copying them, so a change made between rounds counts in
// the next one.
struct State {
    std::uint64_t& v0;
    std::uint64_t& v1;
    std::uint64_t& v2;
    std::uint64_t& v3;

    void round() {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }
};

} // namespace

template <int C, int D>
BasicSipHasher<C, D>::BasicSipHasher(std::uint64_t k0, std::uint64_t k1)
    : m_v0(k0 ^ 0x736f6d6570736575ULL), m_v1(k1 ^ 0x646f72616e646f6dULL),
      m_v2(k0 ^ 0x6c7967656e657261ULL), m_v3(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D> void BasicSipHasher<C, D>::compress(std::uint64_t block) {
    State state{m_v0, m_v1, m_v2, m_v3};
    m_v3 ^= block;
    for (int i = 0; i < C; ++i)
        state.round();
    m_v0 ^= block;
}

template <int C, int D> void BasicSipHasher<C, D>::write(std::span<const std::byte> bytes) {
    m_total_length += bytes.size();
    for (std::byte b : bytes) {
        // The first byte goes lowest: bytes 1 and 2 make 0x0201.
        m_tail |= static_cast<std::uint64_t>(b) << (8 * m_tail_length);
        if (++m_tail_length == 8) {
            compress(m_tail);
            m_tail = 0;
            m_tail_length = 0;
        }
    }
}

template <int C, int D> void BasicSipHasher<C, D>::write_u64(std::uint64_t value) {
    std::byte bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<std::byte>(value >> (8 * i));
    write(bytes);
}

template <int C, int D> std::uint64_t BasicSipHasher<C, D>::finish() const {
    BasicSipHasher copy = *this;
    // The tail holds at most 7 bytes here, so the top byte is free for the length, of which the
    // shift keeps the low 8 bits.
    copy.compress(copy.m_tail | (copy.m_total_length << 56));
    State state{copy.m_v0, copy.m_v1, copy.m_v2, copy.m_v3};
    copy.m_v2 ^= 0xff;
    for (int i = 0; i < D; ++i)
        state.round();
    return copy.m_v0 ^ copy.m_v1 ^ copy.m_v2 ^ copy.m_v3;
}

// The members are defined in this file, so another pair of round counts needs its own line here to
// link.
template class BasicSipHasher<1, 3>;
template class BasicSipHasher<2, 4>;

} // namespace runner::select
