#pragma once

#include <cstdint>
#include <string>

// The work of one test in the realistic suites: a fixed number of rounds of a pseudo-random
// sequence, so that every program that runs a suite spends the same processor time on a test.
namespace suite {

inline std::uint64_t burn(std::uint64_t rounds) {
    std::uint64_t x = 0x9E3779B97F4A7C15u;
    for (std::uint64_t i = 0; i < rounds; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

// Every test checks the value, so that the compiler cannot drop the work.
inline bool burn_checks(std::uint64_t rounds) {
    return burn(rounds) != 0 || rounds == 0;
}

// The name of test `index` in every program: "suite::test_0042".
inline std::string test_name(int index) {
    return "test_" + std::to_string(100'000 + index).substr(1);
}

} // namespace suite
