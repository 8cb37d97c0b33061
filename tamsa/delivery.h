#pragma once

#include "tamsa/mailbox.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Handing messages over: claim, print, forget. Shared by the listener and hook-check.
namespace tamsa {

class ReadTracker;

// Takes one rendered message and writes it out in full; throws when it cannot.
using MessageSink = std::function<void(std::string_view)>;

struct DeliveryReport {
    std::size_t delivered = 0;
    // Messages that could not be read back, now in rejected/.
    std::vector<std::string> rejected;
    // More messages may be waiting: the batch was full, or messages that arrived while the inbox
    // was listed were left for the next look.
    bool batch_full = false;
    // Problems met on the way that did not stop the delivery, one line each.
    std::vector<std::string> problems;
};

// Claims the `limit` oldest messages of the inbox one by one in send order and hands each one it
// wins to `sink`; a message that arrived while the inbox was listed may wait for the next batch,
// so that no message is handed over before one sent earlier. A message the sink fails on goes back
// into the inbox before the error propagates, so that nothing is lost. With a `tracker`
// (read_tracker.h), a printed message that it holds stays claimed until its reader has taken it;
// without one, a printed message is removed at once.
DeliveryReport deliver_batch(const Mailbox& mailbox, const ClaimFolder& claims,
                             const MessageSink& sink, std::size_t limit,
                             ReadTracker* tracker = nullptr);

// Delivers batches of limits::claim_batch messages until the inbox is empty.
DeliveryReport deliver_pending(const Mailbox& mailbox, const ClaimFolder& claims,
                               const MessageSink& sink);

// Hands over what `claims` already holds, as deliver_pending does after its claim, but for the
// printed messages that `tracker` holds for their reader.
DeliveryReport deliver_claimed(const ClaimFolder& claims, const MessageSink& sink,
                               ReadTracker* tracker = nullptr);

} // namespace tamsa
