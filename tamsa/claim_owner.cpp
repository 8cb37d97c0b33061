/*
 * Turns a process identity into a JSON record and back, then asks the platform layer whether that
 * process still runs. The pid and the start mark travel together from capture through encoding and
 * decoding to the final check, because a pid alone can be reused. Decoding is strict about the
 * fields that check relies on and lenient about the start time.
 */
#include "tamsa/claim_owner.h"

#include "tamsa/clock.h"

#include "platform/process_info.h"
#include "platform/system.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace tamsa {

ClaimOwner this_process_as_owner(std::string kind, std::string session_id) {
    ClaimOwner owner;
    owner.kind = std::move(kind);
    owner.pid = platform::current_process_id();
    // An unreadable mark becomes an empty string, so the owner can still be recorded.
    owner.process_start = platform::process_start_mark(owner.pid).value_or(std::string());
    owner.started_at_ns = wall_clock_ns();
    owner.session_id = std::move(session_id);
    return owner;
}

std::string encode_claim_owner(const ClaimOwner& owner) {
    nlohmann::json record = {{"kind", owner.kind},
                             {"pid", owner.pid},
                             {"process_start", owner.process_start},
                             {"started_at_ns", owner.started_at_ns},
                             {"started_at", utc_text(owner.started_at_ns)}};
    // An absent member decodes to the same empty string, so leaving it out loses nothing.
    if (!owner.session_id.empty()) {
        record["session_id"] = owner.session_id;
    }
    return record.dump(2) + "\n";
}

std::optional<ClaimOwner> decode_claim_owner(std::string_view text) {
    // With exceptions off, bad JSON yields a discarded value, which fails the object test below.
    nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    if (!record.is_object()) {
        return std::nullopt;
    }
    auto kind = record.find("kind");
    auto pid = record.find("pid");
    // A pid of -5 parses as a signed number and "5" as a string, so both are refused here.
    if (kind == record.end() || !kind->is_string() || pid == record.end() ||
        !pid->is_number_unsigned()) {
        return std::nullopt;
    }
    const auto pid_value = pid->get<std::uint64_t>();
    // Without this bound, the cast below would turn 4294967296 into pid 0.
    if (pid_value == 0 || pid_value > std::numeric_limits<std::uint32_t>::max()) {
        return std::nullopt;
    }
    ClaimOwner owner;
    owner.kind = kind->get<std::string>();
    owner.pid = static_cast<std::uint32_t>(pid_value);
    for (auto [name, field] : {std::pair{"process_start", &owner.process_start},
                               std::pair{"session_id", &owner.session_id}}) {
        if (auto member = record.find(name); member != record.end()) {
            if (!member->is_string()) {
                return std::nullopt;
            }
            *field = member->get<std::string>();
        }
    }
    // A missing or mistyped time leaves 0 and does not refuse the record. The readable started_at
    // is not read back.
    if (auto started = record.find("started_at_ns");
        started != record.end() && started->is_number_unsigned()) {
        owner.started_at_ns = started->get<std::uint64_t>();
    }
    return owner;
}

bool owner_is_running(const ClaimOwner& owner) {
    return platform::process_is_running(owner.pid, owner.process_start);
}

} // namespace tamsa
