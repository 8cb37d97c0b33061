/*
 * Lays out and works a block of memory shared by the run and its worker: three 64-bit words, one
 * word per slot for the running tests, then a ring of output records. The worker appends records
 * and moves the written count, and the run drains them and moves the read count. Both counts only
 * grow, and a position in the ring is a count modulo the ring's size. Each side publishes its
 * count with a release store after its copying is done, and the other side loads it with acquire.
 */
#include "runner/supervise/shared_state.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <system_error>

namespace runner::supervise {

namespace {

constexpr std::size_t written_word = 0;
constexpr std::size_t read_word = 1;
constexpr std::size_t slot_count_word = 2;
constexpr std::size_t first_slot_word = 3;
constexpr std::size_t ring_bytes = SharedState::ring_capacity;
// Eight bytes of id and four of length, packed without padding. Records can start at any byte, so
// they are copied with memcpy and not read through a struct.
constexpr std::size_t record_header = 12; // id, length

std::size_t size_for(std::size_t slots) {
    // For 4 slots this is (3 + 4) * 8 = 56 bytes and then the ring.
    return (first_slot_word + slots) * sizeof(std::uint64_t) + ring_bytes;
}

std::atomic_ref<std::uint64_t> atomic(std::uint64_t* word) {
    return std::atomic_ref<std::uint64_t>(*word);
}

} // namespace

SharedState SharedState::create(std::size_t slots) {
    platform::SharedMemory memory = platform::SharedMemory::create(size_for(slots));
    std::atomic_ref<std::uint64_t>(static_cast<std::uint64_t*>(memory.data())[slot_count_word])
        .store(slots);
    return SharedState(std::move(memory), slots);
}

SharedState SharedState::open(std::string_view name) {
    platform::SharedMemory memory = platform::SharedMemory::open(name);
    // The size is tested first, so the slot count is not read from memory too small to hold it.
    // Such memory counts as 0 slots and is refused below.
    const std::uint64_t slots =
        memory.size() < size_for(1)
            ? 0
            : std::atomic_ref<std::uint64_t>(
                  static_cast<std::uint64_t*>(memory.data())[slot_count_word])
                  .load();
    if (slots == 0 || memory.size() < size_for(static_cast<std::size_t>(slots)))
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "the memory shared with the run is not a worker's");
    return SharedState(std::move(memory), static_cast<std::size_t>(slots));
}

SharedState::SharedState(platform::SharedMemory memory, std::size_t slots)
    : m_memory(std::move(memory)), m_slots(slots) {}

std::uint64_t* SharedState::word(std::size_t index) const {
    return static_cast<std::uint64_t*>(m_memory.data()) + index;
}

std::byte* SharedState::ring() const {
    return reinterpret_cast<std::byte*>(word(first_slot_word + slot_count()));
}

std::size_t SharedState::ring_size() const {
    return ring_bytes;
}

void SharedState::set_running(std::size_t slot, std::optional<TestId> id) {
    // Stored as id + 1, because 0 marks a free slot: test 0 is stored as 1.
    atomic(word(first_slot_word + slot)).store(id ? *id + 1 : 0, std::memory_order_release);
}

std::vector<TestId> SharedState::running() const {
    std::vector<TestId> ids;
    for (std::size_t slot = 0; slot < slot_count(); ++slot) {
        if (const std::uint64_t value =
                atomic(word(first_slot_word + slot)).load(std::memory_order_acquire))
            ids.push_back(static_cast<TestId>(value - 1));
    }
    return ids;
}

void SharedState::copy_in(std::uint64_t at, const void* from, std::size_t size) {
    const std::size_t start = static_cast<std::size_t>(at % ring_size());
    // The part up to the ring's end goes first and the rest wraps to its start. In a ring of 100
    // bytes, 12 bytes at 295 start at 95: 5 go there and 7 to the front. The size must not exceed
    // the ring's.
    const std::size_t first = std::min(size, ring_size() - start);
    std::memcpy(ring() + start, from, first);
    std::memcpy(ring(), static_cast<const std::byte*>(from) + first, size - first);
}

void SharedState::copy_out(std::uint64_t at, void* to, std::size_t size) const {
    const std::size_t start = static_cast<std::size_t>(at % ring_size());
    const std::size_t first = std::min(size, ring_size() - start);
    std::memcpy(to, ring() + start, first);
    std::memcpy(static_cast<std::byte*>(to) + first, ring(), size - first);
}

std::size_t SharedState::append(TestId id, std::string_view bytes) {
    // Relaxed is enough for a count that only the appending side moves. Two appends at once would
    // write over each other, so callers must not overlap them.
    const std::uint64_t written = atomic(word(written_word)).load(std::memory_order_relaxed);
    const std::uint64_t read = atomic(word(read_word)).load(std::memory_order_acquire);
    // With a ring of 100, 250 written and 180 read, 70 bytes are unread and 30 free, which leaves
    // 18 for text after the header.
    const std::size_t room = ring_size() - static_cast<std::size_t>(written - read);
    if (room <= record_header)
        return 0;
    // Text that does not fit is cut, and the returned size tells the caller where the rest begins.
    const std::size_t size = std::min(bytes.size(), room - record_header);
    const std::uint64_t id_word = id;
    const auto length = static_cast<std::uint32_t>(size);
    copy_in(written, &id_word, sizeof id_word);
    copy_in(written + sizeof id_word, &length, sizeof length);
    copy_in(written + record_header, bytes.data(), size);
    // The record is whole before the run can see it.
    atomic(word(written_word)).store(written + record_header + size, std::memory_order_release);
    return size;
}

std::size_t SharedState::unread_bytes() const {
    const std::uint64_t written = atomic(word(written_word)).load(std::memory_order_relaxed);
    const std::uint64_t read = atomic(word(read_word)).load(std::memory_order_acquire);
    return static_cast<std::size_t>(written - read);
}

void SharedState::drain(const std::function<void(TestId, std::string_view)>& take) {
    // Taken once: records appended while this runs wait for the next drain.
    const std::uint64_t written = atomic(word(written_word)).load(std::memory_order_acquire);
    // Starts from this object's own count and not from the shared word, which the other process
    // could have overwritten.
    std::uint64_t at = m_drained;
    if (written < at || written - at > ring_size())
        throw wire::CorruptChannel("the output ring's count of bytes written (" +
                                   std::to_string(written) + ") is not within " +
                                   std::to_string(ring_size()) + " bytes after those read (" +
                                   std::to_string(at) + ")");
    std::string bytes;
    // Each turn takes one record. Fewer bytes than a header end the loop, and any remainder is
    // reported after it.
    while (written - at >= record_header) {
        std::uint64_t id_word = 0;
        std::uint32_t length = 0;
        copy_out(at, &id_word, sizeof id_word);
        copy_out(at + sizeof id_word, &length, sizeof length);
        // A record becomes visible whole, so one longer than the bytes written was scribbled on.
        if (written - at - record_header < length)
            throw wire::CorruptChannel(
                "a record of the output ring claims " + std::to_string(length) + " bytes, and " +
                std::to_string(written - at - record_header) + " are written");
        // A record that does not wrap round the ring's end is handed over where it stands.
        const auto start = static_cast<std::size_t>((at + record_header) % ring_size());
        if (start + length <= ring_size()) {
            // The view points into the ring and holds only during the call, since the space is
            // given back at the end of the drain.
            take(static_cast<TestId>(id_word),
                 std::string_view(reinterpret_cast<const char*>(ring()) + start, length));
        } else {
            // A wrapped record is joined in a buffer that is reused from one record to the next.
            bytes.resize(length);
            copy_out(at + record_header, bytes.data(), length);
            take(static_cast<TestId>(id_word), bytes);
        }
        at += record_header + length;
    }
    if (written != at)
        throw wire::CorruptChannel("the output ring ends in " + std::to_string(written - at) +
                                   " bytes that are no record");
    m_drained = at;
    // Stored only after the records have been taken, because append() may overwrite the space as
    // soon as it sees the new count.
    atomic(word(read_word)).store(at, std::memory_order_release);
}

} // namespace runner::supervise
