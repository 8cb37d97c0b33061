/*
 * Converts a message to the bytes of its file and back, names that file, and lays a message out
 * for printing. The stored form is one line of JSON, a newline, then the body byte for byte.
 * encode_message checks nothing, while decode_message answers nullopt for bytes that break the
 * form. The names sort as plain text, which the mailbox relies on to list the oldest first.
 */
#include "tamsa/message.h"

#include "tamsa/fault_injection.h"
#include "tamsa/limits.h"
#include "tamsa/names.h"
#include "tamsa/random_id.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

namespace tamsa {
namespace {

constexpr int format_version = 1;
constexpr std::string_view message_suffix = ".msg";

bool all_of_class(std::string_view text, bool (*member)(char)) {
    return std::all_of(text.begin(), text.end(), member);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_lower_hex(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f');
}

} // namespace

// Zero padding makes text order follow the stamp: unpadded, "10" would sort before "9". The widths
// hold the largest value of each type, so the length is fixed.
std::string message_file_name(std::uint64_t stamp, std::uint32_t pid, std::uint64_t random_part) {
    char name[64];
    std::snprintf(name, sizeof name, "%020llu-%010lu-%016llx.msg",
                  static_cast<unsigned long long>(stamp), static_cast<unsigned long>(pid),
                  static_cast<unsigned long long>(random_part));
    return name;
}

// The length test comes first, which keeps the indexing and substr calls in range. It also refuses
// a done mark, whose ".done" makes it 57 characters.
bool is_message_file_name(std::string_view name) {
    // 20 + 1 + 10 + 1 + 16 + 4
    if (name.size() != 52 || !name.ends_with(message_suffix) || name[20] != '-' ||
        name[31] != '-') {
        return false;
    }
    return all_of_class(name.substr(0, 20), is_digit) &&
           all_of_class(name.substr(21, 10), is_digit) &&
           all_of_class(name.substr(32, 16), is_lower_hex);
}

std::string encode_message(const Message& message) {
    nlohmann::json header = {
        {"format", format_version}, {"sender", message.sender}, {"sent_at_ns", message.sent_at_ns}};
    // JSON escapes a newline inside a string, so the first raw newline ends the header.
    std::string bytes = header.dump();
    bytes += '\n';
    bytes += message.body;
    return bytes;
}

std::optional<Message> decode_message(std::string_view bytes) {
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos || end > limits::max_message_header_size) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON yields a discarded value, which is_object() refuses.
    nlohmann::json header = nlohmann::json::parse(bytes.substr(0, end), nullptr, false);
    if (!header.is_object()) {
        return std::nullopt;
    }
    auto format = header.find("format");
    auto sender = header.find("sender");
    auto sent_at = header.find("sent_at_ns");
    if (format == header.end() || *format != format_version || sender == header.end() ||
        !sender->is_string() || sent_at == header.end() || !sent_at->is_number_unsigned()) {
        return std::nullopt;
    }
    Message message;
    message.sender = sender->get<std::string>();
    if (name_problem(message.sender)) {
        return std::nullopt;
    }
    message.sent_at_ns = sent_at->get<std::uint64_t>();
    // Later newlines belong to the body, which may be empty. Its size is left to the caller to
    // check.
    message.body = std::string(bytes.substr(end + 1));
    return message;
}

std::string new_delivery_mark() {
    return random_hex(8);
}

std::string render_message(const Message& message, std::string_view mark) {
    std::string text =
        "--- message from " + message.sender + " (" + std::to_string(message.body.size()) +
        (message.body.size() == 1 ? " byte" : " bytes") + ") mark " + std::string(mark) + " ---\n";
    text += message.body;
    if (fault::active(fault::Point::EmptyBodyNewline) && message.body.empty())
        text += '\n';
    // The added newline is not counted above: "hi" is announced as 2 bytes.
    if (!message.body.empty() && message.body.back() != '\n') {
        text += '\n';
    }
    text += "--- end of message " + std::string(mark) + " ---\n";
    return text;
}

} // namespace tamsa
