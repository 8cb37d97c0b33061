#pragma once

#include "tamsa/mailbox.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Handing messages over: claim, print, forget. Shared by the listener and hook-check.
namespace tamsa {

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
// into the inbox before the error propagates, so that nothing is lost.
DeliveryReport deliver_batch(const Mailbox& mailbox, const ClaimFolder& claims,
                             const MessageSink& sink, std::size_t limit);

// Delivers batches of limits::claim_batch messages until the inbox is empty.
DeliveryReport deliver_pending(const Mailbox& mailbox, const ClaimFolder& claims,
                               const MessageSink& sink);

// Hands over what `claims` already holds, as deliver_pending does after its claim.
DeliveryReport deliver_claimed(const ClaimFolder& claims, const MessageSink& sink);

} // namespace tamsa
