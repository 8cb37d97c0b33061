#pragma once

#include <cstdint>
#include <optional>

// What the POSIX and Windows side pipes share; for platform/ only.
namespace platform::detail {

// Takes over `handle`, a number that the parent named, when it is an open pipe end: returns the
// handle to use from now on (on POSIX a descriptor moved far above those a program uses first,
// where a write through a stale descriptor number is unlikely to reach it), which is kept from the
// process's own children; nothing when it is none. Throws std::system_error when it cannot be kept
// from them.
std::optional<std::intptr_t> adopt_side_pipe(std::intptr_t handle);

} // namespace platform::detail
