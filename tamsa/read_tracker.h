#pragma once

#include "tamsa/delivery.h"
#include "tamsa/mailbox.h"

#include "platform/stdio.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tamsa {

// Where the output's reader stands: platform::output_backlog for the process's standard output.
using BacklogProbe = std::function<platform::OutputBacklog()>;

// The reader of the output has gone; what it did not take is still held (give_back_unread).
class ReaderGone : public std::runtime_error {
public:
    ReaderGone() : std::runtime_error("standard output's reader has gone") {}
};

// A stop was asked for while the reader kept a printed message unread for longer than
// limits::reader_patience; the message is still held (give_back_unread).
class ReaderStalled : public std::runtime_error {
public:
    ReaderStalled() : std::runtime_error("standard output's reader takes nothing") {}
};

// A printed message counts as delivered once its reader has taken its bytes, not when they were
// written: bytes still in a pipe are lost with a reader that leaves. On output whose reader can be
// followed (a pipe on Linux), each printed message stays claimed until the count of bytes the
// reader has taken passes its end, and is removed then; the next message is printed only after
// that, so at most one printed message is ever unread, and a kill repeats at most that one. When
// the reader has gone, what it did not take goes back to the inbox. On any other output (a file,
// a terminal, a pipe on Windows) a message counts as delivered once written: the probe says
// nothing there.
//
// Counting is by bytes written through write(), including those of a write that failed half-way;
// bytes that others write into the same pipe only delay the count, never advance it.
class ReadTracker {
public:
    // `out` writes to the output that `probe` looks at; an empty probe follows nothing.
    // `stop_wanted` tells whether the listener was asked to stop, which a wait for a stalled
    // reader looks at now and then.
    ReadTracker(MessageSink out, BacklogProbe probe, std::function<bool()> stop_wanted);

    // Writes through to the output, counting the bytes that went out.
    void write(std::string_view text);

    // After the message `name` of `claims` was written whole: false when it counts as delivered
    // now; true when it is followed, and then it has been read and removed by the time this
    // returns. Throws ReaderGone, or ReaderStalled, with the message still held.
    bool hold(const ClaimFolder& claims, const std::string& name);

    // Whether `name` was printed and waits for its reader.
    bool holds(const std::string& name) const;

    // Removes the held messages whose bytes the reader has taken; false when the reader has gone.
    bool settle(const ClaimFolder& claims);

    // Gives every held message whose bytes the reader did not all take back to the inbox (the
    // others are removed); how many went back.
    std::size_t give_back_unread(const ClaimFolder& claims);

private:
    struct Printed {
        std::string name;
        std::uint64_t end = 0; // the count of bytes written once its last byte was
    };
    // Removes the held messages the reader has taken.
    void forget_taken(const ClaimFolder& claims, const platform::OutputBacklog& backlog);

    MessageSink m_out;
    BacklogProbe m_probe;
    std::function<bool()> m_stop_wanted;
    bool m_tracking = false;
    std::uint64_t m_written = 0;
    std::deque<Printed> m_held;
};

} // namespace tamsa
