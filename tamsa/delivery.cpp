/*
 * Moves messages from a mailbox through a claim folder to a sink. A name is claimed first, then
 * read, rendered and passed to the sink, and it is forgotten only after the sink returns. The
 * public functions differ in where names come from: one batch, repeated batches, or claims already
 * held. Failures give the current message back and propagate, ending the loop.
 */
#include "tamsa/delivery.h"

#include "tamsa/fault_injection.h"
#include "tamsa/limits.h"
#include "tamsa/message.h"

#ifdef TAMSA_FAULT_INJECTION
#include <chrono>
#include <thread>
#endif

namespace tamsa {
namespace {

// The name must already be claimed in this folder. It ends up forgotten, rejected or given back,
// unless it was already gone.
void hand_over(const ClaimFolder& claims, const std::string& name, const MessageSink& sink,
               DeliveryReport& report) {
#ifdef TAMSA_FAULT_INJECTION
    if (fault::active(fault::Point::CrashAfterClaim))
        fault::crash();
#endif
    ClaimedMessage claimed;
    try {
        claimed = claims.read(name);
    } catch (...) {
        claims.give_back(name);
        throw;
    }
    // Nothing is left to deliver, so neither count changes.
    if (claimed.state == ClaimedMessage::State::Gone) {
        return;
    }
    if (claimed.state == ClaimedMessage::State::Malformed) {
        claims.reject(name);
        report.rejected.push_back(name);
        return;
    }
#ifdef TAMSA_FAULT_INJECTION
    if (fault::active(fault::Point::Neither)) {
        claims.forget(name);
        return;
    }
    if (fault::active(fault::Point::SlowListener))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
#endif
    try {
        sink(render_message(claimed.message));
#ifdef TAMSA_FAULT_INJECTION
        if (fault::active(fault::Point::PrintTwice))
            sink(render_message(claimed.message));
#endif
    } catch (...) {
        // Whether a reader saw part of it is unknown; giving it back prefers a repeat to a loss.
        claims.give_back(name);
        throw;
    }
#ifdef TAMSA_FAULT_INJECTION
    if (fault::active(fault::Point::CrashAfterPrint))
        fault::crash();
    if (fault::active(fault::Point::BothChannels)) {
        claims.give_back(name);
        return;
    }
#endif
    ++report.delivered;
    // Forgetting before the sink returned would leave nothing to give back on failure.
    claims.forget(name);
}

} // namespace

DeliveryReport deliver_batch(const Mailbox& mailbox, const ClaimFolder& claims,
                             const MessageSink& sink, std::size_t limit) {
    DeliveryReport report;
    const std::vector<std::string> batch = mailbox.pending(limit);
    for (const std::string& name : batch) {
        // A claim that fails is skipped without being reported.
        if (claims.claim(name)) {
            hand_over(claims, name, sink, report);
        }
    }
    // Counts the names listed, not those delivered, so a batch with failed claims can still be
    // full.
    report.batch_full = limit > 0 && batch.size() >= limit;
    return report;
}

DeliveryReport deliver_pending(const Mailbox& mailbox, const ClaimFolder& claims,
                               const MessageSink& sink) {
    DeliveryReport total;
    // A full batch may have left more behind, so another is taken; the first one that isn't full
    // ends the loop.
    for (bool more = true; more;) {
        DeliveryReport report = deliver_batch(mailbox, claims, sink, limits::claim_batch);
        total.delivered += report.delivered;
        total.rejected.insert(total.rejected.end(), report.rejected.begin(), report.rejected.end());
        more = report.batch_full;
    }
    return total;
}

// These names are already held, so the claim step is skipped.
DeliveryReport deliver_claimed(const ClaimFolder& claims, const MessageSink& sink) {
    DeliveryReport report;
    for (const std::string& name : claims.claimed()) {
        hand_over(claims, name, sink, report);
    }
    return report;
}

} // namespace tamsa
