/*
 * Hands out one process-wide write lock and lets a thread keep it, blocking other threads' writes.
 */
#include "platform/stdio-common.h"

#include "platform/stdio.h"

namespace platform {

std::recursive_mutex& stdio_detail::write_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

void hold_std_streams_for_good() {
    stdio_detail::write_lock().lock();
}

} // namespace platform
