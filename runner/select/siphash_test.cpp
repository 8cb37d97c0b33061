/*
 * Checks the incremental hasher against published values and against a second implementation that
 * takes the message whole. The comparison covers two keys, the lengths 0 to 40 and each split of a
 * message into two writes, so that block borders fall at different places within the writes.
 * Further cases cover the byte order of words and a hasher that goes on after finishing.
 */
#include "runner/select/siphash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace runner::select {
namespace {

// A second SipHash written straight from the paper: the whole message at once, padded to whole
// blocks with its length in the last byte. Checks the incremental hasher for any round counts.
std::uint64_t reference_siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                                const std::vector<std::uint8_t>& message) {
    std::uint64_t v[4] = {k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL,
                          k0 ^ 0x6c7967656e657261ULL, k1 ^ 0x7465646279746573ULL};
    // b must lie strictly between 0 and 64, because a shift by 64 is undefined; the round uses 13
    // to 32.
    const auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    // Works on the two pairs of words side by side. The hasher's round orders these steps
    // differently, but the ones that change places touch different words, so the result is the
    // same.
    const auto sip_round = [&] {
        v[0] += v[1];
        v[2] += v[3];
        v[1] = rotl(v[1], 13);
        v[3] = rotl(v[3], 16);
        v[1] ^= v[0];
        v[3] ^= v[2];
        v[0] = rotl(v[0], 32);
        v[2] += v[1];
        v[0] += v[3];
        v[1] = rotl(v[1], 17);
        v[3] = rotl(v[3], 21);
        v[1] ^= v[2];
        v[3] ^= v[0];
        v[2] = rotl(v[2], 32);
    };
    std::vector<std::uint8_t> padded = message;
    // Zeros up to one byte short of a block leave room for the length: 15 bytes need none, 8 bytes
    // get seven, and both end at 16.
    while (padded.size() % 8 != 7)
        padded.push_back(0);
    padded.push_back(static_cast<std::uint8_t>(message.size() & 0xff));
    for (std::size_t at = 0; at < padded.size(); at += 8) {
        // Reads the block from its last byte down, so that the first byte ends up lowest.
        std::uint64_t m = 0;
        for (int i = 7; i >= 0; --i)
            m = (m << 8) | padded[at + static_cast<std::size_t>(i)];
        v[3] ^= m;
        for (int i = 0; i < c; ++i)
            sip_round();
        v[0] ^= m;
    }
    v[2] ^= 0xff;
    for (int i = 0; i < d; ++i)
        sip_round();
    return v[0] ^ v[1] ^ v[2] ^ v[3];
}

// Gives 0, 1, 2 and so on, the message of the published vectors; the values would wrap after 255.
std::vector<std::uint8_t> counting_bytes(std::size_t n) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
}

// The split must not exceed the message size; 0 or the full size makes one of the two writes
// empty.
template <class Hasher>
std::uint64_t hash_in_pieces(std::uint64_t k0, std::uint64_t k1,
                             const std::vector<std::uint8_t>& message, std::size_t split) {
    Hasher hasher(k0, k1);
    const auto bytes = std::as_bytes(std::span(message));
    hasher.write(bytes.first(split));
    hasher.write(bytes.subspan(split));
    return hasher.finish();
}

// The key 00 01 .. 0f as the two little-endian words.
constexpr std::uint64_t paper_k0 = 0x0706050403020100ULL;
constexpr std::uint64_t paper_k1 = 0x0f0e0d0c0b0a0908ULL;

TEST(SipHash, PaperVectorsFor24) {
    EXPECT_EQ(hash_in_pieces<SipHasher24>(paper_k0, paper_k1, counting_bytes(15), 0),
              0xa129ca6149be45e5ULL);
    EXPECT_EQ(hash_in_pieces<SipHasher24>(paper_k0, paper_k1, counting_bytes(0), 0),
              0x726fdb47dd0e0e31ULL);
    // The reference has to meet the published value too, or its agreement with the hasher would
    // prove little.
    EXPECT_EQ(reference_siphash(2, 4, paper_k0, paper_k1, counting_bytes(15)),
              0xa129ca6149be45e5ULL);
}

TEST(SipHash, AgreesWithTheReferenceForEveryLengthAndSplit) {
    const std::uint64_t keys[][2] = {{0, 0}, {paper_k0, paper_k1}};
    for (const auto& key : keys) {
        for (std::size_t length = 0; length <= 40; ++length) {
            const auto message = counting_bytes(length);
            const std::uint64_t expected13 = reference_siphash(1, 3, key[0], key[1], message);
            const std::uint64_t expected24 = reference_siphash(2, 4, key[0], key[1], message);
            for (std::size_t split = 0; split <= length; ++split) {
                SCOPED_TRACE("length " + std::to_string(length) + " split " +
                             std::to_string(split));
                ASSERT_EQ(hash_in_pieces<SipHasher13>(key[0], key[1], message, split), expected13);
                ASSERT_EQ(hash_in_pieces<SipHasher24>(key[0], key[1], message, split), expected24);
            }
        }
    }
}

TEST(SipHash, RoundCountsMatter) {
    const auto message = counting_bytes(15);
    // If the reference ignored its round counts, the comparison above could not tell the two
    // variants apart.
    EXPECT_NE(reference_siphash(1, 3, paper_k0, paper_k1, message),
              reference_siphash(2, 4, paper_k0, paper_k1, message));
}

TEST(SipHash, WriteU64IsLittleEndianBytes) {
    SipHasher13 words(0, 0);
    words.write_u64(0x0807060504030201ULL);
    words.write_u64(2);
    // The bytes of both words, lowest first: the second word, 2, gives a 2 and seven zeros.
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(words.finish(), reference_siphash(1, 3, 0, 0, bytes));
}

TEST(SipHash, FinishLeavesTheHasherUsable) {
    SipHasher13 hasher(0, 0);
    hasher.write_u64(1);
    (void)hasher.finish();
    hasher.write_u64(2);
    // Both words count, as if nothing had been finished between them.
    const std::vector<std::uint8_t> bytes = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(hasher.finish(), reference_siphash(1, 3, 0, 0, bytes));
}

} // namespace
} // namespace runner::select
