#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One stored message: a file named after its send time whose first line is a JSON header and whose
// remaining bytes are the body exactly as sent:
//
//   {"format":1,"sender":"alice","sent_at_ns":1765843200000000000}\n<body bytes>
namespace tamsa {

struct Message {
    std::string sender;
    std::uint64_t sent_at_ns = 0;
    std::string body;
};

// "<order stamp, 20 digits>-<pid, 10 digits>-<16 hex digits>.msg": names sort in send order (the
// stamp, send_order.h, is the send time unless the clock stepped back), and the process id and
// random part keep names of concurrent senders apart.
std::string message_file_name(std::uint64_t stamp, std::uint32_t pid, std::uint64_t random_part);

// Whether a directory entry has the form of message_file_name; anything else in a mailbox is
// ignored.
bool is_message_file_name(std::string_view name);

std::string encode_message(const Message& message);

// Nothing when the header is missing, too long or not what encode_message writes.
std::optional<Message> decode_message(std::string_view bytes);

// A mark for one delivery: 16 random hex digits, which no body can know in advance.
std::string new_delivery_mark();

// The framing around a body in the output of a listener or hook-check: a header line naming the
// sender, the body's size in bytes and the delivery's mark, the body verbatim, a line feed only
// when the body is not empty and does not end with one, then a closing line with the same mark:
//
//   --- message from alice (6 bytes) mark 0f3c9a27d41e8b65 ---\nhello\n
//   --- end of message 0f3c9a27d41e8b65 ---\n
//
// A reader that takes a message to end only at the closing line with its header's mark, and
// skips the counted bytes, cannot be shown another message or sender by any body.
std::string render_message(const Message& message, std::string_view mark);

} // namespace tamsa
