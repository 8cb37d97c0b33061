#pragma once

#include <cstdint>

// What the POSIX and Windows side pipes share; for platform/ only.
namespace platform::detail {

// Takes over `handle`, a number that the parent named: true when it is an open pipe end, which is
// then kept from the process's own children; false when it is none. Throws std::system_error when
// it cannot be kept from them.
bool adopt_side_pipe(std::intptr_t handle);

} // namespace platform::detail
