#pragma once

#include <cstdint>
#include <string>

namespace tamsa {

// `bytes` cryptographically strong random bytes as lower-case hex.
std::string random_hex(std::size_t bytes);

std::uint64_t random_u64();

} // namespace tamsa
