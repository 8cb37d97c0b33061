#include "tamsa/delivery.h"

#include "tamsa/bounded_read.h"
#include "tamsa/fault_injection.h"
#include "tamsa/limits.h"
#include "tamsa/message.h"
#include "tamsa/quote.h"
#include "tamsa/read_tracker.h"
#include "tamsa/stop_request.h"

#include "platform/file.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tamsa {
namespace {

using platform::path_text;

// What the faults that depend on the process's earlier messages remember.
std::size_t claims_handed_over = 0;
bool printed_one = false;

// Whether a fault drops the claimed message instead of printing it.
bool dropped_by_fault() {
    if (fault::active(fault::Point::Neither))
        return true;
    if (fault::active(fault::Point::DropTenth))
        return ++claims_handed_over % 10 == 0;
    if (fault::active(fault::Point::HookFirstOnly))
        return std::exchange(printed_one, true);
    return false;
}

// Opens the file and never closes it: a descriptor lost for every message.
void keep_open(const std::filesystem::path& file) {
    static std::vector<std::unique_ptr<std::ifstream>> kept;
    kept.push_back(std::make_unique<std::ifstream>(file, std::ios::binary));
}

// Whether a slow tool is still slow: for the first 60 messages of a process, so that a backlog
// of thousands takes seconds, not minutes.
bool slow_start() {
    static std::size_t slowed = 0;
    return slowed++ < 60;
}

// The body as a reader that reuses one buffer for every message would see it.
void reuse_body_buffer(std::string& body) {
    static std::string kept_body;
    if (kept_body.size() < body.size())
        kept_body = body;
    else
        kept_body.replace(0, body.size(), body);
    body = kept_body;
}

// Whether the message file holds a message with an empty body.
bool has_empty_body(const std::filesystem::path& file) {
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bounded(file, limits::max_message_header_size + 2);
    } catch (const std::exception&) {
        return false;
    }
    return bytes && bytes->find('\n') + 1 == bytes->size();
}

// An entry that is no message it can print never stops a delivery: it goes to rejected/, or,
// when it cannot be moved there, stays in the claim folder, out of the inbox's way.
void set_aside(const ClaimFolder& claims, const std::string& name, const ClaimedMessage& claimed,
               DeliveryReport& report) {
    const std::string entry = json_quoted(name) + " of " + json_quoted(path_text(claims.dir()));
    try {
        claims.reject(name);
    } catch (const std::exception& error) {
        report.problems.push_back("cannot set aside " + entry + " (" +
                                  (claimed.problem.empty() ? "malformed" : claimed.problem) +
                                  "): " + error.what() + "; it stays there");
        return;
    }
    if (claimed.state == ClaimedMessage::State::Malformed) {
        report.rejected.push_back(name);
    } else {
        report.problems.push_back("set aside " + entry + " in rejected/: " + claimed.problem +
                                  ", not a message file");
    }
}

void hand_over(const ClaimFolder& claims, const std::string& name, const MessageSink& sink,
               DeliveryReport& report, ReadTracker* tracker = nullptr) {
    if (fault::active(fault::Point::CrashAfterClaim))
        fault::crash();
    if (fault::active(fault::Point::LeakDescriptors))
        keep_open(claims.dir() / platform::u8path(name));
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
    if (claimed.state == ClaimedMessage::State::Malformed ||
        claimed.state == ClaimedMessage::State::Unfit) {
        set_aside(claims, name, claimed, report);
        return;
    }
    if (dropped_by_fault()) {
        claims.forget(name);
        return;
    }
    if ((fault::active(fault::Point::SlowListener) || fault::active(fault::Point::SlowHook)) &&
        slow_start())
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (fault::active(fault::Point::CutLongBodies) && claimed.message.body.size() > 4096)
        claimed.message.body.resize(4096);
    if (fault::active(fault::Point::StaleBody))
        reuse_body_buffer(claimed.message.body);
    try {
        const std::string shown = render_message(claimed.message, new_delivery_mark());
        sink(shown);
        if (fault::active(fault::Point::PrintTwice))
            sink(shown);
    } catch (...) {
        // Whether a reader saw part of it is unknown; giving it back prefers a repeat to a loss.
        claims.give_back(name);
        throw;
    }
    if (fault::active(fault::Point::CrashAfterPrint))
        fault::crash();
    if (fault::active(fault::Point::BothChannels)) {
        claims.give_back(name);
        return;
    }
    if (fault::active(fault::Point::KeepPrinted)) {
        ++report.delivered;
        claims.reject(name);
        return;
    }
    ++report.delivered;
    if (tracker == nullptr || !tracker->hold(claims, name)) {
        claims.forget(name);
    }
}

// The `limit` oldest pending messages, oldest first, leaving out any that a message sent before
// it may still be missing from. A directory's listing need not show what is added while it is
// read, so a look that overlaps sends can list a younger message of a sender without an older one
// that arrived meanwhile. A second listing, begun after the first has ended, shows every message
// that was in the inbox by then, and so every message sent before any that the first one showed:
// taking from it only what sorts up to the first listing's newest keeps each sender's order.
// `more` tells that messages were left for the next look.
std::vector<std::string> settled_pending(const Mailbox& mailbox, std::size_t limit, bool& more) {
    const std::vector<std::string> first = mailbox.pending(limit);
    if (first.empty()) {
        more = false;
        return {};
    }
    if (fault::active(fault::Point::UnsortedLook)) {
        more = first.size() >= limit;
        return first;
    }
    std::vector<std::string> batch = mailbox.pending(limit);
    const auto newer = std::upper_bound(batch.begin(), batch.end(), first.back());
    more = first.size() >= limit || newer != batch.end();
    batch.erase(newer, batch.end());
    return batch;
}

// Claims the whole batch before printing any; once it has printed `unchecked` of them, looks for a
// stop request between two messages and at a stop drops what it claimed but did not print.
// Answers what is left to look at: nothing.
std::vector<std::string> claim_all_drop_at_stop(const Mailbox& mailbox, const ClaimFolder& claims,
                                                const std::vector<std::string>& batch,
                                                const MessageSink& sink, DeliveryReport& report,
                                                std::size_t unchecked) {
    // A listener claims under its session id.
    const std::string session = platform::path_text(claims.dir().filename());
    std::vector<std::string> won;
    for (const std::string& name : batch)
        if (claims.claim(name))
            won.push_back(name);
    for (std::size_t i = 0; i < won.size(); ++i) {
        const std::string& name = won[i];
        if (i >= unchecked && stop_requested(mailbox.paths(), session))
            claims.forget(name);
        else
            hand_over(claims, name, sink, report);
    }
    return {};
}

// Reads and prints the message where it waits; whoever then wins the claim removes it.
void print_then_claim(const Mailbox& mailbox, const ClaimFolder& claims, const std::string& name,
                      const MessageSink& sink, DeliveryReport& report) {
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bounded(mailbox.paths().inbox / name,
                                  limits::max_message_header_size + 1 + limits::max_body_size);
    } catch (const std::exception&) {
    }
    const std::optional<Message> message = bytes ? decode_message(*bytes) : std::nullopt;
    if (!message)
        return;
    sink(render_message(*message, new_delivery_mark()));
    ++report.delivered;
    if (claims.claim(name))
        claims.forget(name);
}

} // namespace

DeliveryReport deliver_batch(const Mailbox& mailbox, const ClaimFolder& claims,
                             const MessageSink& sink, std::size_t limit, ReadTracker* tracker) {
    DeliveryReport report;
    bool more = false;
    std::vector<std::string> batch = settled_pending(mailbox, limit, more);
    if (fault::active(fault::Point::NewestFirst))
        std::reverse(batch.begin(), batch.end());
    if (fault::active(fault::Point::StopDropsClaimed))
        batch = claim_all_drop_at_stop(mailbox, claims, batch, sink, report, 0);
    if (fault::active(fault::Point::StopDropsLate))
        batch = claim_all_drop_at_stop(mailbox, claims, batch, sink, report, 100);
    for (const std::string& name : batch) {
        if (fault::active(fault::Point::PrintThenClaim)) {
            print_then_claim(mailbox, claims, name, sink, report);
            continue;
        }
        if (fault::active(fault::Point::ListenerSkipsEmpty) &&
            has_empty_body(mailbox.paths().inbox / name))
            continue;
        if (fault::active(fault::Point::SlowClaim) && slow_start())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (claims.claim(name)) {
            hand_over(claims, name, sink, report, tracker);
        }
    }
    report.batch_full = more;
    return report;
}

DeliveryReport deliver_pending(const Mailbox& mailbox, const ClaimFolder& claims,
                               const MessageSink& sink) {
    DeliveryReport total;
    for (bool more = true; more;) {
        DeliveryReport report = deliver_batch(mailbox, claims, sink, limits::claim_batch);
        total.delivered += report.delivered;
        total.rejected.insert(total.rejected.end(), report.rejected.begin(), report.rejected.end());
        total.problems.insert(total.problems.end(), report.problems.begin(), report.problems.end());
        more = report.batch_full && !fault::active(fault::Point::HookOneBatch);
    }
    return total;
}

DeliveryReport deliver_claimed(const ClaimFolder& claims, const MessageSink& sink,
                               ReadTracker* tracker) {
    DeliveryReport report;
    for (const std::string& name : claims.claimed()) {
        if (tracker == nullptr || !tracker->holds(name)) {
            hand_over(claims, name, sink, report, tracker);
        }
    }
    return report;
}

} // namespace tamsa
