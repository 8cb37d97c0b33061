#pragma once

#include <mutex>

// What the standard-stream files of both platforms share.
namespace platform::stdio_detail {

// Held by every write_std call for the whole write. Recursive, so that the thread holding it for
// good can still write. Never destroyed: threads may write while the process exits.
std::recursive_mutex& write_lock();

} // namespace platform::stdio_detail
