/*
 * Turns one run of the hook into a delivery: the input yields a session id, the id yields an
 * agent, and that agent's mailbox is recovered, claimed from and drained into the sink. Each step
 * needs the result of the one before, and the folder checks come before any message is read.
 * Failures up to those checks throw, while a failed recovery only adds a line to the report. The
 * fault::active branches change single steps when their point is switched on.
 */
#include "tamsa/hook_check.h"

#include "tamsa/bounded_read.h"
#include "tamsa/claim_owner.h"
#include "tamsa/data_home.h"
#include "tamsa/fault_injection.h"
#include "tamsa/folder_trust.h"
#include "tamsa/limits.h"
#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/quote.h"
#include "tamsa/random_id.h"
#include "tamsa/recovery.h"
#include "tamsa/session_info.h"

#include "platform/file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace tamsa {
namespace {

// `source` opens every reason, so one set of checks serves both the payload and the environment
// and the error still tells which was at fault. The length is counted in bytes, and an id of
// exactly the limit passes.
std::string checked_session_id(const std::string& id, const char* source) {
    if (id.empty()) {
        throw std::runtime_error(std::string(source) + " is empty");
    }
    if (id.size() > limits::max_session_id_length) {
        throw std::runtime_error(std::string(source) + " is longer than " +
                                 std::to_string(limits::max_session_id_length) + " bytes");
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control characters: 0xC3 would be -61, below 0x20, instead of 195. UTF-8 ids would then be
    // refused.
    bool has_control = std::any_of(id.begin(), id.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    if (has_control) {
        throw std::runtime_error(std::string(source) + " holds control characters");
    }
    return id;
}

// The agent whose folder the home lists first, if any.
std::optional<std::string> first_agent(const std::filesystem::path& data_home) {
    std::optional<std::string> first;
    const std::string root = platform::path_text(agents_root(data_home));
    if (platform::file_type_if_known(root) != platform::FileType::Directory)
        return first;
    platform::list_directory(root, [&](const platform::DirEntry& entry) {
        // `!first` keeps the earliest folder listed; later entries and plain files change nothing.
        if (entry.is_directory && !first)
            first = entry.name;
    });
    return first;
}

// True for empty text too, as all_of holds over an empty range. The four characters are JSON's own
// whitespace, so a payload of mere line ends counts as absent instead of failing to parse.
bool is_blank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

} // namespace

std::string hook_session_id(const HookInput& input) {
    // Checked before the payload is looked at, so even an oversized blank one is refused.
    // HookInput's one byte over the limit is what tells too large from exactly full.
    if (input.payload.size() > limits::max_hook_payload_size) {
        throw std::runtime_error("hook payload is larger than " +
                                 std::to_string(limits::max_hook_payload_size) + " bytes");
    }
    // The dereferences of env_session_id below rely on this being true.
    const bool from_env = input.env_session_id && !input.env_session_id->empty();
    if (fault::active(fault::Point::HookEnvFirst) && from_env)
        return checked_session_id(*input.env_session_id, "TAMSA_SESSION_ID");
    if (fault::active(fault::Point::HookCompactOnly)) {
        // Read as text, the way the assistant's hooks once sent it.
        constexpr std::string_view compact = R"({"session_id":")";
        // The prefix is 15 characters long, so for {"session_id":"abc"} the closing quote is found
        // at 18 and substr(15, 3) gives abc. Any other spacing or member order falls through to
        // the environment.
        const std::size_t end = input.payload.find('"', compact.size());
        if (input.payload.starts_with(compact) && end != std::string::npos)
            return checked_session_id(input.payload.substr(compact.size(), end - compact.size()),
                                      "session_id in the hook payload");
    } else if (!is_blank(input.payload)) {
        // The false turns parse exceptions off: bad JSON comes back as a discarded value and gets
        // the fixed one-line reason below.
        nlohmann::json payload = nlohmann::json::parse(input.payload, nullptr, false);
        if (payload.is_discarded()) {
            throw std::runtime_error("hook payload is not valid JSON");
        }
        if (!payload.is_object()) {
            throw std::runtime_error("hook payload is not a JSON object");
        }
        // Only a missing member falls through to the environment. One that is present, even as
        // null or "", is returned or throws.
        if (auto member = payload.find("session_id"); member != payload.end()) {
            if (!member->is_string()) {
                throw std::runtime_error("session_id in the hook payload is not a string");
            }
            return checked_session_id(member->get<std::string>(), "session_id in the hook payload");
        }
    }
    if (!from_env) {
        throw std::runtime_error("no session id: the hook payload has no session_id and "
                                 "TAMSA_SESSION_ID is not set");
    }
    return checked_session_id(*input.env_session_id, "TAMSA_SESSION_ID");
}

DeliveryReport run_hook_check(const std::filesystem::path& data_home, const HookInput& input,
                              const MessageSink& sink) {
    if (fault::active(fault::Point::HookIdle))
        return {};
    if (fault::active(fault::Point::SlowHookStart))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string session_id = hook_session_id(input);
    check_data_home(data_home);
    std::optional<std::string> agent = find_agent_of_session(data_home, session_id);
    if (!agent && fault::active(fault::Point::HookAnySession))
        agent = first_agent(data_home);
    if (!agent) {
        throw std::runtime_error("no listening agent has session " + json_quoted(session_id));
    }
    Mailbox mailbox{AgentPaths(data_home, *agent)};
    // Nothing is handed over from a folder that others could have filled.
    check_agent_folders(mailbox.paths());
    // Shows messages without claiming them, so they stay in the inbox and the next run shows them
    // again. Files that can't be read or decoded are skipped.
    if (fault::active(fault::Point::HookPrintsUnclaimed)) {
        DeliveryReport shown;
        for (const std::string& name : mailbox.pending()) {
            const std::optional<std::string> bytes =
                read_file_bounded(mailbox.paths().inbox / name,
                                  limits::max_message_header_size + 1 + limits::max_body_size);
            if (const std::optional<Message> message =
                    bytes ? decode_message(*bytes) : std::nullopt) {
                sink(render_message(*message, new_delivery_mark()));
                ++shown.delivered;
            }
        }
        return shown;
    }
    // The random part keeps hooks that run at the same time from sharing a claimer name.
    const std::string claimer = "hook-" + random_hex(8);
    // Messages that a killed listener or hook-check had claimed are pending again. A recovery that
    // fails must not keep the hook from delivering what is pending.
    RecoveryReport recovered;
    try {
        if (!fault::active(fault::Point::HookNoRecovery))
            recovered = recover_abandoned_claims(mailbox, claimer);
    } catch (const std::exception& error) {
        recovered.problems.push_back(std::string("recovery failed: ") + error.what());
    }
    // Must follow the recovery, which may have put messages back. One name is enough to know there
    // is work; with none, no claim folder is opened, but the recovery's problems are still
    // reported.
    if (mailbox.pending(1).empty()) {
        return DeliveryReport{0, {}, false, std::move(recovered.problems)};
    }
    ClaimFolder claims =
        mailbox.open_claim_folder(claimer, this_process_as_owner("hook-check", session_id));
    DeliveryReport report;
    // The delivery runs inside close_after, so that the claim folder is closed once it is done;
    // `report` is declared outside to carry the result out of the lambda.
    claims.close_after([&] { report = deliver_pending(mailbox, claims, sink); });
    // Put in front, so that the problems read in the order they arose.
    report.problems.insert(report.problems.begin(), recovered.problems.begin(),
                           recovered.problems.end());
    return report;
}

} // namespace tamsa
