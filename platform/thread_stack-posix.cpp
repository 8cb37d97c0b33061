#include "platform/thread_stack-posix.h"

#include "platform/fd-posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <limits>
#include <link.h>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::posix {

namespace {

// What comes on top of a stack's frames: the static thread storage of the program and of the
// libraries it started with (a sanitizer runtime's is most of a megabyte), and 128 KiB for the
// thread's control block and the storage that libraries loaded later may take from it. A
// sanitizer warns about a stack of ours that has less room than this.
std::size_t stack_overhead() {
    static const std::size_t overhead = [] {
        std::size_t storage = 0;
        ::dl_iterate_phdr(
            [](dl_phdr_info* info, std::size_t, void* total) {
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& header = info->dlpi_phdr[i];
                    if (header.p_type != PT_TLS)
                        continue;
                    const std::size_t align = header.p_align > 0 ? header.p_align : 1;
                    *static_cast<std::size_t*>(total) +=
                        (header.p_memsz + align - 1) / align * align;
                }
                return 0;
            },
            &storage);
        const std::size_t page = page_size();
        return (storage + 128 * 1024 + page - 1) / page * page;
    }();
    return overhead;
}

// As many stacks as a run's threads usually leave at once, and a bound on their size: a kept
// stack holds on to the pages its thread touched. More are unmapped.
constexpr std::size_t kept_stacks = 16;
constexpr std::size_t kept_bytes = std::size_t{64} << 20;

// Whether the thread behind `record` has ended: its own code is done, and its id is gone from
// the process, which happens only once the thread has left its user memory for good. A reused id
// keeps the stack for longer, no worse.
bool has_ended(pid_t process, const ThreadRecord& record) {
    if (!record.done.load(std::memory_order_acquire))
        return false;
    return ::tgkill(process, record.id.load(std::memory_order_relaxed), 0) != 0 && errno == ESRCH;
}

class StackPool {
public:
    ThreadStack take(std::size_t frames) {
        {
            const std::lock_guard lock(m_mutex);
            reclaim_ended();
            const auto found =
                std::find_if(m_free.begin(), m_free.end(),
                             [frames](const ThreadStack& s) { return s.frames() == frames; });
            if (found != m_free.end()) {
                ThreadStack stack = std::move(*found);
                m_free.erase(found);
                m_free_bytes -= stack.size();
                return stack;
            }
        }
        return ThreadStack(frames);
    }

    void give(ThreadStack stack) {
        const std::lock_guard lock(m_mutex);
        keep(std::move(stack));
    }

    void adopt(ThreadStack stack) {
        const std::lock_guard lock(m_mutex);
        m_detached.push_back(std::move(stack));
    }

private:
    // The stacks of detached threads that have ended are free again.
    void reclaim_ended() {
        if (m_detached.empty())
            return;
        const pid_t process = ::getpid();
        for (auto it = m_detached.begin(); it != m_detached.end();) {
            if (has_ended(process, it->record())) {
                keep(std::move(*it));
                it = m_detached.erase(it);
            } else {
                ++it;
            }
        }
    }

    void keep(ThreadStack stack) {
        if (m_free.size() < kept_stacks && m_free_bytes + stack.size() <= kept_bytes) {
            m_free_bytes += stack.size();
            m_free.push_back(std::move(stack));
        }
        // else it is unmapped here
    }

    std::mutex m_mutex;
    std::vector<ThreadStack> m_free;
    std::size_t m_free_bytes = 0;
    std::vector<ThreadStack> m_detached;
};

// Never destroyed: a detached thread may still run on one of its stacks while the process exits.
StackPool& pool() {
    static StackPool* const instance = new StackPool;
    return *instance;
}

// Where the start record begins on the record's page.
constexpr std::size_t start_area_offset = 64;
static_assert(sizeof(ThreadRecord) <= start_area_offset);
static_assert(start_area_offset % alignof(std::max_align_t) == 0);

} // namespace

std::size_t page_size() {
    static const std::size_t page = [] {
        const long size = ::sysconf(_SC_PAGESIZE);
        return size > 0 ? static_cast<std::size_t>(size) : std::size_t{4096};
    }();
    return page;
}

namespace {

// The bytes below the record page: a guard page, the signal stack, and the guard page that the
// stack's overflow runs into.
std::size_t below_record() {
    return 2 * page_size() + ThreadStack::signal_stack_size();
}

} // namespace

std::size_t ThreadStack::signal_stack_size() {
    static const std::size_t size = [] {
        // Room for the kernel's frame with the largest vector registers, and the handler's own.
        const long least = ::sysconf(_SC_SIGSTKSZ);
        const std::size_t page = page_size();
        const std::size_t wanted =
            std::max<std::size_t>(64 * 1024, least > 0 ? static_cast<std::size_t>(least) * 4 : 0);
        return (wanted + page - 1) / page * page;
    }();
    return size;
}

ThreadStack::ThreadStack(std::size_t frames) {
    const std::size_t page = page_size();
    const std::size_t overhead = stack_overhead();
    if (frames > std::numeric_limits<std::size_t>::max() - overhead - below_record() - page)
        throw std::system_error(EINVAL, std::system_category(), "thread stack");
    const std::size_t length = below_record() + page + frames + overhead;
    void* mapping =
        ::mmap(nullptr, length, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED)
        throw_errno("thread stack");
    char* const signal_stack = static_cast<char*>(mapping) + page;
    char* const record_page = static_cast<char*>(mapping) + below_record();
    if (::mprotect(signal_stack, signal_stack_size(), PROT_READ | PROT_WRITE) != 0 ||
        ::mprotect(record_page, length - below_record(), PROT_READ | PROT_WRITE) != 0) {
        const int error = errno;
        ::munmap(mapping, length);
        errno = error;
        throw_errno("thread stack");
    }
    new (record_page) ThreadRecord;
    m_mapping = static_cast<char*>(mapping);
    m_frames = frames;
}

ThreadStack::ThreadStack(ThreadStack&& other) noexcept
    : m_mapping(std::exchange(other.m_mapping, nullptr)),
      m_frames(std::exchange(other.m_frames, 0)) {}

ThreadStack& ThreadStack::operator=(ThreadStack&& other) noexcept {
    if (this != &other) {
        ThreadStack old(std::move(*this));
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_frames = std::exchange(other.m_frames, 0);
    }
    return *this;
}

void* ThreadStack::base() const {
    return m_mapping + below_record() + page_size();
}

std::size_t ThreadStack::size() const {
    return m_frames + stack_overhead();
}

ThreadRecord& ThreadStack::record() const {
    return *std::launder(reinterpret_cast<ThreadRecord*>(m_mapping + below_record()));
}

void* ThreadStack::start_area() const {
    return m_mapping + below_record() + start_area_offset;
}

void* ThreadStack::signal_stack() const {
    return m_mapping + page_size();
}

ThreadStack::~ThreadStack() {
    if (m_mapping != nullptr)
        ::munmap(m_mapping, below_record() + page_size() + size());
}

ThreadStack take_thread_stack(std::size_t frames) {
    return pool().take(frames);
}

void return_thread_stack(ThreadStack stack) {
    pool().give(std::move(stack));
}

void adopt_detached_stack(ThreadStack stack) {
    pool().adopt(std::move(stack));
}

} // namespace platform::posix
