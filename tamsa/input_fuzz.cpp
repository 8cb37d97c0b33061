// libFuzzer target for what tamsa reads from outside (the hook payload, stored messages, info.json,
// a claim folder's owner.json, the command line): the first byte picks the reader, the rest is its
// input. Each reader must refuse bad input with its own error and keep its promises.
#include "tamsa/claim_owner.h"
#include "tamsa/command_line.h"
#include "tamsa/hook_check.h"
#include "tamsa/limits.h"
#include "tamsa/message.h"
#include "tamsa/names.h"
#include "tamsa/session_info.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

void check(bool promise) {
    if (!promise) {
        __builtin_trap();
    }
}

void fuzz_hook_payload(const std::string& input) {
    try {
        std::string id = tamsa::hook_session_id(tamsa::HookInput{input, std::string("env")});
        check(!id.empty() && id.size() <= tamsa::limits::max_session_id_length);
        for (char c : id) {
            check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
        }
    } catch (const std::runtime_error&) {
    }
}

void fuzz_message(const std::string& input) {
    if (std::optional<tamsa::Message> message = tamsa::decode_message(input)) {
        check(!tamsa::name_problem(message->sender));
        std::optional<tamsa::Message> again =
            tamsa::decode_message(tamsa::encode_message(*message));
        check(again && again->sender == message->sender && again->body == message->body &&
              again->sent_at_ns == message->sent_at_ns);
        std::string shown = tamsa::render_message(*message, "0123456789abcdef");
        check(shown.find(message->body) != std::string::npos);
    }
}

void fuzz_session_info(const std::string& input) {
    if (std::optional<tamsa::SessionInfo> info = tamsa::decode_session_info(input)) {
        // Both become parts of file names (the agent's folder, the stop request).
        check(!tamsa::name_problem(info->agent));
        check(tamsa::is_usable_session_id(info->session_id));
        std::optional<tamsa::SessionInfo> again =
            tamsa::decode_session_info(tamsa::encode_session_info(*info));
        check(again && again->session_id == info->session_id && again->agent == info->agent &&
              again->pid == info->pid && again->process_start == info->process_start &&
              again->started_at_ns == info->started_at_ns);
    }
}

// owner.json of a claim folder, which recovery reads to decide whether its messages go back.
void fuzz_claim_owner(const std::string& input) {
    if (std::optional<tamsa::ClaimOwner> owner = tamsa::decode_claim_owner(input)) {
        check(owner->pid != 0);
        std::optional<tamsa::ClaimOwner> again =
            tamsa::decode_claim_owner(tamsa::encode_claim_owner(*owner));
        check(again && again->kind == owner->kind && again->pid == owner->pid &&
              again->process_start == owner->process_start &&
              again->started_at_ns == owner->started_at_ns &&
              again->session_id == owner->session_id);
    }
}

// The arguments, split at NUL bytes.
void fuzz_command_line(const std::string& input) {
    std::vector<std::string> args(1);
    for (char c : input) {
        if (c == '\0') {
            args.emplace_back();
        } else {
            args.back() += c;
        }
    }
    try {
        tamsa::Command command = tamsa::parse_command_line(args);
        if (const auto* send = std::get_if<tamsa::SendCommand>(&command)) {
            check(!tamsa::name_problem(send->agent) && !tamsa::name_problem(send->sender));
        } else if (const auto* listen = std::get_if<tamsa::ListenCommand>(&command)) {
            check(!tamsa::name_problem(listen->options.agent));
            check(listen->options.pulse_interval >= tamsa::limits::min_pulse_interval &&
                  listen->options.pulse_interval <= tamsa::limits::max_pulse_interval);
        } else if (const auto* stop = std::get_if<tamsa::StopCommand>(&command)) {
            check(!tamsa::name_problem(stop->agent));
        }
    } catch (const tamsa::UsageError& error) {
        check(std::string(error.what()).find('\n') == std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    // The seeds start with a digit: '0' to '4' pick the readers below.
    switch (data[0] % 8) {
    case 0:
        fuzz_hook_payload(input);
        break;
    case 1:
        fuzz_message(input);
        break;
    case 2:
        fuzz_session_info(input);
        break;
    case 4:
        fuzz_claim_owner(input);
        break;
    default:
        fuzz_command_line(input);
        break;
    }
    return 0;
}
