/*
 * Pins three forms of a message: the file name that carries its send order, the bytes stored in
 * the mailbox, and the framing a reader is shown. File names and framing are compared with
 * literals written out in full, so a change to either fails here even when the code still agrees
 * with itself. Stored bytes are checked by a round trip through encoder and decoder, and by
 * damaged inputs the decoder must refuse.
 */
#include "tamsa/message.h"

#include "tamsa/limits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tamsa {
namespace {

TEST(Message, FileNamesSortBySendTime) {
    EXPECT_EQ(message_file_name(1765843200123456789ULL, 4242, 0xabcdefULL),
              "01765843200123456789-0000004242-0000000000abcdef.msg");
    // Text order matches number order only because of the zero padding: unpadded, "1000" would
    // sort before "999". The largest stamp here fills all 20 digits, and the two names stamped
    // 1000 are ordered by their process ids, 2 before 4294967295.
    std::vector<std::string> names = {
        message_file_name(1000, 4294967295U, 0xffffffffffffffffULL),
        message_file_name(999, 1, 1),
        message_file_name(10000000000000000000ULL, 1, 1),
        message_file_name(1000, 2, 0),
    };
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names[0], message_file_name(999, 1, 1));
    EXPECT_EQ(names[1], message_file_name(1000, 2, 0));
    EXPECT_EQ(names[2], message_file_name(1000, 4294967295U, 0xffffffffffffffffULL));
    EXPECT_EQ(names[3], message_file_name(10000000000000000000ULL, 1, 1));
    for (const std::string& name : names) {
        EXPECT_TRUE(is_message_file_name(name)) << name;
    }
}

TEST(Message, RecognisesOnlyMessageFileNames) {
    const std::string good = "01765843200123456789-0000004242-0000000000abcdef.msg";
    // Near misses of the good name. The one with "000000424-2" has its second dash one place
    // early, so its total length is still right and only a check of each position refuses it.
    const char* others[] = {
        "",
        "owner.json",
        "01765843200123456789-0000004242-0000000000abcdef.msg.tmp",
        "01765843200123456789-0000004242-0000000000ABCDEF.msg",
        "0176584320012345678x-0000004242-0000000000abcdef.msg",
        "01765843200123456789_0000004242-0000000000abcdef.msg",
        "01765843200123456789-000000424-20000000000abcdef.msg",
        "01765843200123456789-0000004242-0000000000abcdef.txt",
    };
    EXPECT_TRUE(is_message_file_name(good));
    for (const char* name : others) {
        EXPECT_FALSE(is_message_file_name(name)) << name;
    }
}

TEST(Message, BodyRoundTripsByteForByte) {
    // The explicit length 22 keeps the bytes after the NUL, where a plain literal would stop. The
    // body that begins with a line feed and a header-like line must come back as body, since only
    // the first line feed ends the header.
    const std::string bodies[] = {
        "",
        "RACE_TOKEN_body_1_2\n",
        "no line feed",
        std::string("nul\0inside\r\nand CRLF\x1a\xff", 22),
        "\n{\"sender\":\"mallory\"}\n",
        std::string(limits::max_body_size, 'x'),
    };
    for (const std::string& body : bodies) {
        Message sent{"alice", 1765843200123456789ULL, body};
        std::optional<Message> read = decode_message(encode_message(sent));
        ASSERT_TRUE(read) << body.substr(0, 40);
        EXPECT_EQ(read->sender, "alice");
        EXPECT_EQ(read->sent_at_ns, 1765843200123456789ULL);
        EXPECT_EQ(read->body, body);
    }
}

TEST(Message, RefusesMalformedFiles) {
    // The last header is well-formed JSON, but its padding alone is as long as the limit, so the
    // whole line exceeds it.
    const std::string bodies[] = {
        "",
        "no header line",
        "not json\nbody",
        "[1,2]\nbody",
        "{\"format\":2,\"sender\":\"alice\",\"sent_at_ns\":1}\nbody",
        "{\"sender\":\"alice\",\"sent_at_ns\":1}\nbody",
        "{\"format\":1,\"sent_at_ns\":1}\nbody",
        "{\"format\":1,\"sender\":7,\"sent_at_ns\":1}\nbody",
        "{\"format\":1,\"sender\":\"../x\",\"sent_at_ns\":1}\nbody",
        "{\"format\":1,\"sender\":\"alice\",\"sent_at_ns\":-1}\nbody",
        "{\"format\":1,\"sender\":\"alice\"}\nbody",
        "{\"format\":1,\"sender\":\"alice\",\"sent_at_ns\":1,\"pad\":\"" +
            std::string(limits::max_message_header_size, ' ') + "\"}\nbody",
    };
    for (const std::string& bytes : bodies) {
        EXPECT_FALSE(decode_message(bytes)) << bytes.substr(0, 60);
    }
}

TEST(Message, RendersHeaderBodyVerbatimAndClosingLineWithTheMark) {
    struct Case {
        std::string body;
        std::string shown;
    };
    const std::string end = "--- end of message 0f3c9a27d41e8b65 ---\n";
    // The count covers the body as sent: "hello" is 5 bytes although a line feed is printed after
    // it.
    const Case cases[] = {
        {"hello\n", "--- message from alice (6 bytes) mark 0f3c9a27d41e8b65 ---\nhello\n" + end},
        {"hello", "--- message from alice (5 bytes) mark 0f3c9a27d41e8b65 ---\nhello\n" + end},
        {"", "--- message from alice (0 bytes) mark 0f3c9a27d41e8b65 ---\n" + end},
        {"x", "--- message from alice (1 byte) mark 0f3c9a27d41e8b65 ---\nx\n" + end},
        {"a\r\n\r\n",
         "--- message from alice (5 bytes) mark 0f3c9a27d41e8b65 ---\na\r\n\r\n" + end},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_message(Message{"alice", 1, c.body}, "0f3c9a27d41e8b65"), c.shown);
    }
    // Each delivery draws its own.
    const std::string mark = new_delivery_mark();
    EXPECT_EQ(mark.size(), 16u);
    EXPECT_EQ(mark.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(new_delivery_mark(), mark);
}

} // namespace
} // namespace tamsa
