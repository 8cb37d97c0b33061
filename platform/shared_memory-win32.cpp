/*
 * Backs SharedMemory with a named section of the paging file. The maker draws a name, creates the
 * section and maps it; another process passes that name to open() and maps the same pages. Both
 * ways end in an Impl that owns one section handle and one view, which a move of SharedMemory
 * hands over.
 */
#include "platform/shared_memory.h"

#include "platform/common-win32.h"
#include "platform/system.h"

#include <system_error>

namespace platform {

class SharedMemory::Impl {
public:
    Impl(win32::Handle handle, void* mapped, std::size_t bytes, std::string path)
        : mapping(std::move(handle)), data(mapped), size(bytes), name(std::move(path)) {}
    // This body runs before the members are destroyed, so the view is unmapped first and `mapping`
    // lets go of its handle after that.
    ~Impl() { UnmapViewOfFile(data); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    win32::Handle mapping;
    void* data;
    std::size_t size;
    std::string name;
};

namespace {

// Counts from the view's base address in whole pages: with 4 KiB pages, a section made for 5000
// bytes gives 8192 here, so size() in the opener can exceed size() in the maker.
std::size_t view_size(void* data) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(data, &info, sizeof info) == 0)
        win32::throw_last_error("cannot size shared memory");
    return info.RegionSize;
}

} // namespace

SharedMemory SharedMemory::create(std::size_t size) {
    // A name of this session's namespace drawn at random, so that no other process can guess it
    // and make it first (it would then read what this one stores): a section that exists already
    // is another's, and the next name is drawn.
    const auto wide_size = static_cast<unsigned long long>(size);
    std::string name;
    win32::Handle mapping;
    for (int attempt = 0;; ++attempt) {
        unsigned char bytes[16];
        fill_random(bytes, sizeof bytes);
        name = "Local\\shared-memory-";
        for (const unsigned char byte : bytes) {
            name.push_back("0123456789abcdef"[byte >> 4]);
            name.push_back("0123456789abcdef"[byte & 15]);
        }
        // The size goes in as two 32-bit halves: 0x100001000 bytes become 1 and 0x1000. A size of
        // zero makes the call fail, as no file backs the section.
        mapping = win32::Handle(CreateFileMappingW(
            INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, static_cast<DWORD>(wide_size >> 32),
            static_cast<DWORD>(wide_size), win32::widen(name).c_str()));
        if (!mapping)
            win32::throw_last_error("cannot make shared memory");
        // A name already in use still yields a valid handle, to the existing section; only the
        // last error tells the two cases apart.
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
        if (attempt == 10)
            throw win32::system_error(ERROR_ALREADY_EXISTS, "cannot make shared memory");
    }
    void* data = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (data == nullptr)
        win32::throw_last_error("cannot map shared memory");
    return SharedMemory(std::make_unique<Impl>(std::move(mapping), data, size, std::move(name)));
}

SharedMemory SharedMemory::open(std::string_view name) {
    win32::Handle mapping(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, win32::widen(name).c_str()));
    if (!mapping)
        win32::throw_last_error("cannot open shared memory " + std::string(name));
    // A length of zero maps the whole section, whose size the opener has not been told.
    void* data = MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (data == nullptr)
        win32::throw_last_error("cannot map shared memory " + std::string(name));
    return SharedMemory(
        std::make_unique<Impl>(std::move(mapping), data, view_size(data), std::string(name)));
}

SharedMemory::SharedMemory(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SharedMemory::SharedMemory(SharedMemory&&) noexcept = default;
SharedMemory& SharedMemory::operator=(SharedMemory&&) noexcept = default;
SharedMemory::~SharedMemory() = default;

// A moved-from object has no Impl, so neither this nor the other accessors may be called on it.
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
