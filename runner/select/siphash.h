#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace runner::select {

// SipHash with C compression rounds per 8-byte block and D finalisation rounds, keyed by (k0, k1),
// computed over the concatenation of everything written.
template <int C, int D> class BasicSipHasher {
public:
    BasicSipHasher(std::uint64_t k0, std::uint64_t k1);

    void write(std::span<const std::byte> bytes);
    // Eight bytes, little-endian.
    void write_u64(std::uint64_t value);
    // The 64-bit hash of what was written so far; the hasher can go on taking bytes.
    std::uint64_t finish() const;

private:
    void compress(std::uint64_t block);

    std::uint64_t m_v0, m_v1, m_v2, m_v3;
    std::uint64_t m_tail = 0;      // bytes not yet forming a block, little-endian
    std::size_t m_tail_length = 0; // 0..7
    std::uint64_t m_total_length = 0;
};

using SipHasher13 = BasicSipHasher<1, 3>;
using SipHasher24 = BasicSipHasher<2, 4>;

extern template class BasicSipHasher<1, 3>;
extern template class BasicSipHasher<2, 4>;

} // namespace runner::select
