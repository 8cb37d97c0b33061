#include "platform/fork_guard-posix.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace platform::posix {

namespace {

// Fixed tables, so that the child's handler, which runs where only async-signal-safe calls are
// allowed, reads them without a lock; a process keeps a handful of each.
constexpr std::size_t max_entries = 16;

std::atomic<int> g_fds[max_entries] = {};    // a descriptor + 1, 0 when free
std::atomic<void*> g_maps[max_entries] = {}; // nullptr when free
std::size_t g_map_sizes[max_entries] = {};   // written before the slot's pointer

// Runs in the child, on the thread that forked, the only one there.
void in_fork_child() {
    int null = -1;
    for (std::atomic<int>& slot : g_fds) {
        const int fd = slot.load() - 1;
        if (fd < 0)
            continue;
        if (null < 0)
            null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0)
            ::dup3(null, fd, O_CLOEXEC);
    }
    if (null >= 0)
        ::close(null);
    for (std::size_t i = 0; i < max_entries; ++i) {
        void* const data = g_maps[i].load();
        if (data == nullptr)
            continue;
        const std::size_t size = g_map_sizes[i];
        // A private copy, moved over the shared pages.
        void* copy =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copy == MAP_FAILED)
            continue;
        std::memcpy(copy, data, size);
        if (::mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, data) == MAP_FAILED)
            ::munmap(copy, size);
    }
}

void register_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const int error = ::pthread_atfork(nullptr, nullptr, &in_fork_child))
            throw std::system_error(error, std::system_category(), "fork handler");
    });
}

} // namespace

void null_in_forks(int fd) {
    register_handler_once();
    for (std::atomic<int>& slot : g_fds) {
        int expected = 0;
        if (slot.compare_exchange_strong(expected, fd + 1))
            return;
    }
    throw std::system_error(EMFILE, std::system_category(), "descriptors kept from forks");
}

void forget_in_forks(int fd) noexcept {
    for (std::atomic<int>& slot : g_fds) {
        int expected = fd + 1;
        if (slot.compare_exchange_strong(expected, 0))
            return;
    }
}

void private_in_forks(void* data, std::size_t size) {
    register_handler_once();
    static std::mutex mutex; // between makers; the child's handler reads the pointers only
    const std::lock_guard lock(mutex);
    for (std::size_t i = 0; i < max_entries; ++i) {
        if (g_maps[i].load() == nullptr) {
            g_map_sizes[i] = size;
            g_maps[i].store(data);
            return;
        }
    }
    throw std::system_error(ENOMEM, std::system_category(), "shared memory kept from forks");
}

void forget_mapping_in_forks(void* data) noexcept {
    for (std::atomic<void*>& slot : g_maps) {
        void* expected = data;
        if (slot.compare_exchange_strong(expected, nullptr))
            return;
    }
}

} // namespace platform::posix
