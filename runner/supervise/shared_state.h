#pragma once

#include "platform/shared_memory.h"
#include "runner/core/records.h"
#include "runner/supervise/wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runner::supervise {

// The memory that a worker shares with its run: which tests the worker is running, one slot per
// test thread, and the output its tests print, in a ring, as they print it. Both are in the run's
// view the moment the worker stores them, and stay there however the worker dies: killed, _Exit,
// before it could say anything. Storing costs no system call, which a test that prints a line at a
// time would pay for every line.
//
// Layout: the ring's write and read counts, the slot count, the slots (0, or a test id + 1), then
// the ring of records: the test id (8 bytes), the length (4 bytes), that many bytes of output.
class SharedState {
public:
    // The run makes it with `slots` slots (at least 1); throws std::system_error.
    static SharedState create(std::size_t slots);
    // The worker opens it by its name; throws std::system_error.
    static SharedState open(std::string_view name);

    // The bytes the ring holds, records' headers (12 bytes each) included.
    static constexpr std::size_t ring_capacity = std::size_t{1} << 20;

    const std::string& name() const { return m_memory.name(); }
    std::size_t slot_count() const { return m_slots; }

    // The worker's side, one thread at a time.
    void set_running(std::size_t slot, std::optional<TestId> id);
    // Stores a piece of output as one record, or as much of it as the ring has room for; returns
    // the bytes stored (0: the ring is full until the run drains it).
    std::size_t append(TestId id, std::string_view bytes);
    // The bytes of the ring that the run has not drained yet.
    std::size_t unread_bytes() const;

    // The run's side.
    std::vector<TestId> running() const;
    // Hands every record stored since the last drain to `take`, in order, and frees the ring; the
    // bytes `take` sees are valid for its call only. The worker's counts and records are checked
    // against the ring's bounds first (a test may have scribbled on them): throws
    // wire::CorruptChannel for a count or a record that the worker cannot have stored, and reads
    // nothing outside the ring.
    void drain(const std::function<void(TestId, std::string_view)>& take);

private:
    SharedState(platform::SharedMemory memory, std::size_t slots);
    std::uint64_t* word(std::size_t index) const;
    std::byte* ring() const;
    std::size_t ring_size() const;
    void copy_in(std::uint64_t at, const void* from, std::size_t size);
    void copy_out(std::uint64_t at, void* to, std::size_t size) const;

    platform::SharedMemory m_memory;
    std::size_t m_slots;
    // The run's own count of the bytes it drained, which the worker cannot change.
    std::uint64_t m_drained = 0;
};

} // namespace runner::supervise
