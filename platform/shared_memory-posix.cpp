#include "platform/shared_memory.h"

#include "platform/fd-posix.h"
#include "platform/fork_guard-posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {

class SharedMemory::Impl {
public:
    Impl(posix::UniqueFd file, void* mapped, std::size_t bytes, std::string path)
        : fd(std::move(file)), data(mapped), size(bytes), name(std::move(path)) {}
    ~Impl() {
        posix::forget_mapping_in_forks(data);
        ::munmap(data, size);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // Kept open for the life of the mapping: the other process opens it through /proc.
    posix::UniqueFd fd;
    void* data;
    std::size_t size;
    std::string name;
};

namespace {

// Shared with the processes that map it, not with a fork of this one, whose stores would land
// beside this process's own.
void* map_whole(int fd, std::size_t size, std::string_view what) {
    void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED)
        posix::throw_errno("map " + std::string(what));
    try {
        posix::private_in_forks(data, size);
    } catch (const std::system_error&) {
        ::munmap(data, size);
        throw;
    }
    return data;
}

} // namespace

SharedMemory SharedMemory::create(std::size_t size) {
    // Past the file size limit, sizing the file would raise SIGXFSZ and end the process.
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < size)
        throw std::system_error(EFBIG, std::system_category(), "shared memory");
    posix::UniqueFd fd(::memfd_create("shared-memory", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd)
        posix::throw_errno("shared memory");
    if (::ftruncate(fd.get(), static_cast<off_t>(size)) != 0)
        posix::throw_errno("shared memory");
    // Whoever opens it cannot cut it short under this process's mapping (a touch past its end
    // would raise SIGBUS here) or grow it.
    if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        posix::throw_errno("seal shared memory");
    void* data = map_whole(fd.get(), size, "shared memory");
    std::string name = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd.get());
    return SharedMemory(std::make_unique<Impl>(std::move(fd), data, size, std::move(name)));
}

SharedMemory SharedMemory::open(std::string_view name) {
    const std::string path(name);
    posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        posix::throw_errno("open " + path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        posix::throw_errno("size of " + path);
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0)
        throw std::system_error(EINVAL, std::system_category(), "share empty " + path);
    void* data = map_whole(fd.get(), size, path);
    // The mapping needs no descriptor: none is left for a stray write, or a fork, to reach.
    fd.reset();
    return SharedMemory(std::make_unique<Impl>(std::move(fd), data, size, path));
}

SharedMemory::SharedMemory(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;
SharedMemory::~SharedMemory() = default;

void* SharedMemory::data() const {
    return m_impl->data;
}

std::size_t SharedMemory::size() const {
    return m_impl->size;
}

const std::string& SharedMemory::name() const {
    return m_impl->name;
}

} // namespace platform
