#include "tamsa/delivery.h"

#include "tamsa/limits.h"
#include "tamsa/message.h"

namespace tamsa {
namespace {

void hand_over(const ClaimFolder& claims, const std::string& name, const MessageSink& sink,
               DeliveryReport& report) {
    ClaimedMessage claimed;
    try {
        claimed = claims.read(name);
    } catch (...) {
        claims.give_back(name);
        throw;
    }
    if (claimed.state == ClaimedMessage::State::Gone) {
        return;
    }
    if (claimed.state == ClaimedMessage::State::Malformed) {
        claims.reject(name);
        report.rejected.push_back(name);
        return;
    }
    try {
        sink(render_message(claimed.message));
    } catch (...) {
        // Whether a reader saw part of it is unknown; giving it back prefers a repeat to a loss.
        claims.give_back(name);
        throw;
    }
    ++report.delivered;
    claims.forget(name);
}

} // namespace

DeliveryReport deliver_batch(const Mailbox& mailbox, const ClaimFolder& claims,
                             const MessageSink& sink, std::size_t limit) {
    DeliveryReport report;
    const std::vector<std::string> batch = mailbox.pending(limit);
    for (const std::string& name : batch) {
        if (claims.claim(name)) {
            hand_over(claims, name, sink, report);
        }
    }
    report.batch_full = limit > 0 && batch.size() >= limit;
    return report;
}

DeliveryReport deliver_pending(const Mailbox& mailbox, const ClaimFolder& claims,
                               const MessageSink& sink) {
    DeliveryReport total;
    for (bool more = true; more;) {
        DeliveryReport report = deliver_batch(mailbox, claims, sink, limits::claim_batch);
        total.delivered += report.delivered;
        total.rejected.insert(total.rejected.end(), report.rejected.begin(), report.rejected.end());
        more = report.batch_full;
    }
    return total;
}

DeliveryReport deliver_claimed(const ClaimFolder& claims, const MessageSink& sink) {
    DeliveryReport report;
    for (const std::string& name : claims.claimed()) {
        hand_over(claims, name, sink, report);
    }
    return report;
}

} // namespace tamsa
