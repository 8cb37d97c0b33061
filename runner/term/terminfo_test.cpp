/*
 * Checks the terminfo reader on a real entry, on entries built by compile() and on files. Many
 * cases describe an entry as a RawEntry, turn it into bytes, parse them and compare whole maps, so
 * that a capability too many fails as well as one missing. The rejection cases damage or cut
 * well-formed bytes and expect a TerminfoError. The file tests first write their input into a
 * directory of their own, then go through read_terminfo_file().
 */
#include "runner/term/terminfo.h"

#include "runner/term/capabilities.h"
#include "runner/term/search.h"
#include "runner/term/test_entry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace runner::term {
namespace {

using testing::compile;
using testing::entry_with;
using testing::RawEntry;
using namespace std::string_literals;

// Collects the hex digits first and joins them in pairs afterwards, so spaces and line breaks may
// fall anywhere. A digit left without a partner at the end is dropped.
std::string from_hex(std::string_view hex) {
    std::string bytes;
    std::string digits;
    for (char c : hex) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(c);
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The Lear-Siegler ADM-3a entry as printed in term(5): a file compiled by a real compiler.
const std::string adm3a = from_hex(R"(
    1a 01 10 00 02 00 03 00  82 00 31 00 61 64 6d 33
    61 7c 6c 73 69 20 61 64  6d 33 61 00 00 01 50 00
    ff ff 18 00 ff ff 00 00  02 00 ff ff ff ff 04 00
    ff ff ff ff ff ff ff ff  0a 00 25 00 27 00 ff ff
    29 00 ff ff ff ff 2b 00  ff ff 2d 00 ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff ff ff  ff ff ff ff ff ff ff ff
    ff ff ff ff ff ff 2f 00  07 00 0d 00 1a 24 3c 31
    3e 00 1b 3d 25 70 31 25  7b 33 32 7d 25 2b 25 63
    25 70 32 25 7b 33 32 7d  25 2b 25 63 00 0a 00 1e
    00 08 00 0c 00 0b 00 0a  00
)");

// The header gives 16 bytes of names, 2 flags, 3 numbers, 130 string offsets and a 49-byte table.
// Names and flags end at 12 + 16 + 2 = 30, an even offset, so no pad byte comes before the
// numbers. These are 80, -1 and 24: the middle one is absent and must not appear in the map.
TEST(TerminfoTest, ReadsTheCompiledEntryOfTheManualPage) {
    TermInfo entry = parse_terminfo(adm3a);
    EXPECT_EQ(entry.names, (std::vector<std::string>{"adm3a", "lsi adm3a"}));
    EXPECT_EQ(entry.flags, (std::map<std::string, bool, std::less<>>{{"am", true}}));
    EXPECT_EQ(entry.numbers,
              (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}, {"lines", 24}}));
    // Strings stay as stored: clear keeps its $<1> padding and cup its % operators.
    EXPECT_EQ(entry.strings, (std::map<std::string, std::string, std::less<>>{
                                 {"bel", "\x07"},
                                 {"cr", "\r"},
                                 {"clear", "\x1a$<1>"},
                                 {"cup", "\x1b=%p1%{32}%+%c%p2%{32}%+%c"},
                                 {"cud1", "\n"},
                                 {"home", "\x1e"},
                                 {"cub1", "\b"},
                                 {"cuf1", "\x0c"},
                                 {"cuu1", "\x0b"},
                                 {"ind", "\n"},
                             }));
}

TEST(TerminfoTest, ReadsBothMagicNumbers) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "01036" : "0432");
        RawEntry raw = entry_with({{"colors", 256}, {"cols", 80}}, {{"setaf", "\x1b[3%p1%dm"}});
        raw.wide_numbers = wide;
        TermInfo entry = parse_terminfo(compile(raw));
        // The names field "test|a test terminal" is split at the bar.
        EXPECT_EQ(entry.names, (std::vector<std::string>{"test", "a test terminal"}));
        EXPECT_EQ(entry.numbers, (std::map<std::string, std::uint32_t, std::less<>>{{"colors", 256},
                                                                                    {"cols", 80}}));
        ASSERT_NE(entry.string("setaf"), nullptr);
        EXPECT_EQ(*entry.string("setaf"), "\x1b[3%p1%dm");
    }
}

TEST(TerminfoTest, ThirtyTwoBitNumbersKeepValuesBeyondSixteenBits) {
    // Cut to 16 bits, both values would read back as 0.
    RawEntry raw = entry_with({{"colors", 0x1000000}, {"pairs", 0x10000}}, {});
    raw.wide_numbers = true;
    TermInfo entry = parse_terminfo(compile(raw));
    EXPECT_EQ(entry.numbers, (std::map<std::string, std::uint32_t, std::less<>>{
                                 {"colors", 0x1000000}, {"pairs", 0x10000}}));
}

TEST(TerminfoTest, AbsentAndCancelledCapabilitiesAreLeftOut) {
    RawEntry raw;
    raw.flags = {1, 0, -2, 1};                     // bw, am, xsb, xhp
    raw.numbers = {80, -1, -2, 5};                 // cols, it, lines, lm
    raw.strings = {"", std::nullopt, "\x07", "x"}; // cbt (empty), bel absent, cr, csr
    TermInfo entry = parse_terminfo(compile(raw));
    EXPECT_EQ(entry.flags, (std::map<std::string, bool, std::less<>>{{"bw", true}, {"xhp", true}}));
    EXPECT_EQ(entry.numbers,
              (std::map<std::string, std::uint32_t, std::less<>>{{"cols", 80}, {"lm", 5}}));
    // An empty string is a value: cbt has an offset and a lone terminator, while the absent bel
    // has offset -1 and gets no key.
    EXPECT_EQ(entry.strings, (std::map<std::string, std::string, std::less<>>{
                                 {"cbt", ""}, {"cr", "\x07"}, {"csr", "x"}}));

    // A cancelled string is stored as offset -2.
    std::string bytes = compile(raw);
    // Counted back from the end: 59 bytes less a 5-byte table and four 2-byte offsets gives 46.
    // The offset of cr is the third, at 50 and 51.
    std::size_t offsets_at = bytes.size() - (1 + 2 + 2) - 4 * 2;
    bytes[offsets_at + 2 * 2] = '\xfe';
    bytes[offsets_at + 2 * 2 + 1] = '\xff';
    EXPECT_EQ(parse_terminfo(bytes).string("cr"), nullptr);
}

TEST(TerminfoTest, TheExtendedSectionIsSkipped) {
    RawEntry raw = entry_with({{"colors", 8}}, {{"sgr0", "\x1b[m"}, {"setaf", "A"}});
    // The section holds a set flag, a number and a string; any of them taken in would show as an
    // extra key in the maps below.
    raw.extended = testing::extended_section();
    for (bool wide : {false, true}) {
        raw.wide_numbers = wide;
        TermInfo entry = parse_terminfo(compile(raw));
        EXPECT_EQ(entry.numbers,
                  (std::map<std::string, std::uint32_t, std::less<>>{{"colors", 8}}));
        EXPECT_EQ(entry.strings, (std::map<std::string, std::string, std::less<>>{
                                     {"sgr0", "\x1b[m"}, {"setaf", "A"}}));
        EXPECT_TRUE(entry.flags.empty());
    }
}

TEST(TerminfoTest, PositionsPastTheStandardListsAreIgnored) {
    RawEntry raw;
    // Three values more than each list has names. They are set, not absent, so the sizes below
    // show that the reader dropped them for their position.
    raw.flags.assign(boolean_capability_names().size() + 3, 1);
    raw.numbers.assign(number_capability_names().size() + 3, 7);
    raw.strings.assign(string_capability_names().size() + 3, std::string("s"));
    TermInfo entry = parse_terminfo(compile(raw));
    EXPECT_EQ(entry.flags.size(), boolean_capability_names().size());
    EXPECT_EQ(entry.numbers.size(), number_capability_names().size());
    EXPECT_EQ(entry.strings.size(), string_capability_names().size());
    EXPECT_EQ(entry.numbers.at("colors"), 7u);
    EXPECT_EQ(entry.strings.at("box1"), "s");
}

// compile() would pad these 15 bytes to 16, so the entry is written by hand. The reader must not
// demand a pad byte that has nothing after it.
TEST(TerminfoTest, AnEntryWithoutCapabilitiesNeedsNoPadding) {
    // Names of odd length and no flags, numbers or strings: the file ends after the names.
    std::string bytes = from_hex("1a 01 03 00 00 00 00 00 00 00 00 00") + std::string("ab") + '\0';
    TermInfo entry = parse_terminfo(bytes);
    EXPECT_EQ(entry.names, (std::vector<std::string>{"ab"}));
}

// One way to damage a good entry: bytes overwrites as many bytes from offset at on, so the length
// and the other offsets stay the same.
struct Malformed {
    const char* what;
    std::size_t at; // byte to overwrite
    std::string bytes;
};

TEST(TerminfoTest, MalformedEntriesAreRejected) {
    RawEntry raw = entry_with({{"colors", 8}}, {{"bel", "\x07"}, {"cr", "\r"}}, {"am"});
    raw.names = "xy"; // 12 + 3 names + 2 flags = 17: a pad byte at 17
    const std::string good = compile(raw);
    ASSERT_NO_THROW(parse_terminfo(good));
    // The pad byte at 17 puts the numbers at 18. "colors" is the 14th number, so the string
    // offsets start at 46. There are three, for cbt, bel and cr, and the 4-byte table follows at
    // 52.
    const std::size_t numbers_at = 18;
    const std::size_t offsets_at = numbers_at + 14 * 2;
    // A literal without the s suffix ends at its first NUL. "\x05\x00" is therefore one byte and
    // replaces the low half of a field whose high half is already 0, which makes the offset of bel
    // 5 in a table of 4 bytes. The values that begin with NUL need the suffix: without it they
    // would be empty and change nothing.
    const Malformed cases[] = {
        {"bad magic", 0, "\x1b\x01"},
        {"32-bit magic with the wrong byte order", 0, "\x02\x1e"},
        {"negative names size", 2, "\xff\xff"},
        {"negative flag count", 4, "\xfe\xff"},
        {"negative number count", 6, "\x00\x80"s},
        {"negative string count", 8, "\xff\xff"},
        {"negative table size", 10, "\xff\xff"},
        {"names without their terminator", 14, "z"},
        {"flag of an invalid value", 15, "\x07"},
        {"number of an invalid negative value", numbers_at + 13 * 2, "\xfd\xff"},
        {"string offset past the table", offsets_at + 2, "\x05\x00"},
        {"string offset of an invalid negative value", offsets_at + 2, "\xfd\xff"},
        {"string table size larger than the file", 10, "\x40\x00"},
        {"names size larger than the file", 2, "\x00\x10"s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_THROW(parse_terminfo(bytes), TerminfoError);
    }

    // The last string has no terminator inside the table.
    std::string unterminated = good;
    // The last byte is the terminator of cr, so that string now runs into the end of the table.
    unterminated.back() = 'x';
    EXPECT_THROW(parse_terminfo(unterminated), TerminfoError);
}

TEST(TerminfoTest, EveryTruncationIsRejected) {
    for (bool wide : {false, true}) {
        RawEntry raw = entry_with({{"colors", 8}, {"cols", 80}},
                                  {{"sgr0", "\x1b[m"}, {"setaf", "\x1b[3%p1%dm"}}, {"am", "xenl"});
        raw.wide_numbers = wide;
        std::string bytes = compile(raw);
        // Sizes run from 0 to one byte short of the whole. The header announces the size of each
        // section, so even the loss of the last string's terminator has to be noticed.
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            SCOPED_TRACE(size);
            EXPECT_THROW(parse_terminfo(std::string_view(bytes).substr(0, size)), TerminfoError);
        }
    }
}

TEST(TerminfoTest, RandomBytesNeverCrash) {
    // Mutations of a valid entry, checked under the sanitizers of the instrumented builds.
    std::string good = compile(entry_with({{"colors", 8}}, {{"sgr0", "\x1b[m"}}, {"am"}));
    // The fixed seed gives the same mutations on every run, so a failing round can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = good;
        for (int flips = 1 + static_cast<int>(random() % 4); flips > 0; --flips) {
            // One to four writes; one may hit the same byte again or store the value it had, so a
            // round may still parse. Both outcomes pass, but an exception other than TerminfoError
            // fails the test.
            bytes[random() % bytes.size()] = static_cast<char>(random());
        }
        try {
            parse_terminfo(bytes);
        } catch (const TerminfoError&) {
        }
    }
}

// Gives each test a new directory under the system's temporary one and removes it with its
// contents afterwards. The random suffix keeps runs at the same time apart.
class TerminfoFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("terminfo_file_test_" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path write(const std::string& name, const std::string& bytes) {
        std::filesystem::path path = m_dir / name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned. Binary mode keeps the 0x0a bytes of an entry from being
        // translated on Windows.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path m_dir;
};

TEST_F(TerminfoFileTest, ReadsAFile) {
    TermInfo entry = read_terminfo_file(write("adm3a", adm3a));
    EXPECT_EQ(entry.names.front(), "adm3a");
}

TEST_F(TerminfoFileTest, RejectsWhatIsNoEntryFile) {
    EXPECT_THROW(read_terminfo_file(m_dir / "missing"), TerminfoError);
    EXPECT_THROW(read_terminfo_file(m_dir), TerminfoError);
    // Starts with a valid entry, so the size, over the limit by the length of adm3a, is what gets
    // it refused.
    std::string huge = adm3a + std::string(max_terminfo_file_size, '\0');
    EXPECT_THROW(read_terminfo_file(write("huge", huge)), TerminfoError);
    // Trailing bytes below the limit are the extended section's business: accepted.
    EXPECT_NO_THROW(read_terminfo_file(write("padded", adm3a + std::string(1000, '\0'))));
}

} // namespace
} // namespace runner::term
