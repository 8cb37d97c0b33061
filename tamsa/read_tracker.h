#pragma once

#include "tamsa/delivery.h"
#include "tamsa/mailbox.h"

#include "platform/stdio.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace tamsa {

// Where the output's reader stands: platform::output_backlog for the process's standard output.
using BacklogProbe = std::function<platform::OutputBacklog()>;

// A printed message counts as delivered once its reader has taken its bytes, not when they were
// written: bytes still in a pipe are lost with a reader that leaves. On output whose reader can be
// followed (a pipe on Linux), a printed message stays claimed until the count of bytes the reader
// has taken passes its end, and is removed then; when the reader has gone, every message whose
// bytes it did not all take goes back to the inbox. On any other output (a file, a terminal, a
// pipe on Windows) a message counts as delivered once written, as the probe says nothing.
//
// Counting is by bytes written through write(), including those of a write that failed half-way;
// bytes that others write into the same pipe only delay the count, never advance it.
class ReadTracker {
public:
    // `out` writes to the output that `probe` looks at; an empty probe follows nothing.
    ReadTracker(MessageSink out, BacklogProbe probe);

    // Writes through to the output, counting the bytes that went out.
    void write(std::string_view text);

    // After the message `name` was written whole: whether it stays claimed until it is read
    // (false: it counts as delivered now).
    bool hold(const std::string& name);

    // Whether `name` was printed and waits for its reader.
    bool holds(const std::string& name) const;

    // Whether printed messages wait for their reader.
    bool waiting() const { return !m_held.empty(); }

    // Removes the held messages whose bytes the reader has taken; false when the reader has gone
    // (give_back_unread then returns the others to the inbox).
    bool settle(const ClaimFolder& claims);

    // Gives every held message back to the inbox (those the reader has taken are removed first);
    // how many went back.
    std::size_t give_back_unread(const ClaimFolder& claims);

    // How long to wait before the next settle while messages are held: short at first, longer
    // while the reader takes nothing, so that a stalled reader costs little.
    std::chrono::milliseconds next_wait(std::chrono::milliseconds longest) const;

private:
    struct Printed {
        std::string name;
        std::uint64_t end = 0; // the count of bytes written once its last byte was
    };
    // Removes the held messages the reader has taken.
    void forget_taken(const ClaimFolder& claims, const platform::OutputBacklog& backlog);

    MessageSink m_out;
    BacklogProbe m_probe;
    bool m_tracking = false;
    std::uint64_t m_written = 0;
    std::deque<Printed> m_held;
    unsigned m_idle_settles = 0;
};

} // namespace tamsa
