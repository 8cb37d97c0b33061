/*
 * Checks which names name_problem lets through and how it words a refusal. The first test looks
 * only at whether a reason came back, the second at its text, which depends on the order of the
 * checks because one name can break several rules.
 */
#include "tamsa/names.h"

#include <gtest/gtest.h>

#include <string>

namespace tamsa {
namespace {

struct NameCase {
    // A std::string, so that a case can hold a NUL: cut at it, "nul\0byte" would be refused as a
    // device name and never reach the character check.
    std::string name;
    bool accepted;
};

TEST(Names, AcceptsOnlyNamesSafeAsPathComponents) {
    // Device names are matched on the whole part before the first dot, ignoring case: "aux.tar.gz"
    // is refused as AUX, while "console" and "COM10" pass.
    const NameCase cases[] = {
        {"alice", true},
        {"stream_hook_race_4242_1765843200123456789", true},
        {"Agent-7.v2", true},
        {"a", true},
        {".hidden", true},
        {"a..b", true},
        {std::string(128, 'x'), true},
        {"console", true},
        {"COM10", true},
        {"", false},
        {std::string(129, 'x'), false},
        {".", false},
        {"..", false},
        {"trailing.", false},
        {"-option", false},
        {"--setup", false},
        {"a/b", false},
        {"a\\b", false},
        {"../etc", false},
        {"with space", false},
        {"tab\there", false},
        {"new\nline", false},
        {"colon:name", false},
        {"star*", false},
        {"caf\xc3\xa9", false},
        {std::string("nul\0byte", 8), false},
        {"CON", false},
        {"nul", false},
        {"Com1", false},
        {"lpt9.txt", false},
        {"aux.tar.gz", false},
        {"COM0", false},
        {"lpt0.log", false},
        {"COM\xC2\xB9", false},
        {"lpt\xC2\xB3.txt", false},
        {"COM00", true},
        {"LPT10", true},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(!name_problem(c.name).has_value(), c.accepted) << "name: \"" << c.name << "\"";
    }
}

TEST(Names, ExplainsTheRefusal) {
    EXPECT_EQ(name_problem(""), "must not be empty");
    EXPECT_EQ(name_problem(std::string(129, 'x')), "is longer than 128 bytes");
    EXPECT_EQ(name_problem("a/b"), "may hold only ASCII letters, digits, '_', '-' and '.'");
    EXPECT_EQ(name_problem("COM0"), "is a device name reserved on Windows");
    // Its superscript digit breaks the character rule too; the device check has to run first to
    // give this reason.
    EXPECT_EQ(name_problem("COM\xC2\xB2"), "is a device name reserved on Windows");
}

} // namespace
} // namespace tamsa
