/*
 * Guards the order of the capability name tables, where a name's index is the place of its value
 * in a compiled entry; a name left out or added early would shift those after it.
 */
#include "runner/term/capabilities.h"

#include <gtest/gtest.h>

#include <set>

namespace runner::term {
namespace {

TEST(CapabilitiesTest, NamesAreUniqueAndKnownOnesSitWhereEntriesStoreThem) {
    // One set serves the three lists, so a name that stands in two of them fails as well.
    std::set<std::string_view> seen;
    for (auto list :
         {boolean_capability_names(), number_capability_names(), string_capability_names()}) {
        for (auto name : list) {
            EXPECT_TRUE(seen.insert(name).second) << name;
        }
    }
    // Positions fixed by the format (term(5)'s example entry and every compiled colour entry).
    EXPECT_EQ(boolean_capability_names()[1], "am");
    EXPECT_EQ(number_capability_names()[0], "cols");
    EXPECT_EQ(number_capability_names()[2], "lines");
    EXPECT_EQ(number_capability_names()[13], "colors");
    EXPECT_EQ(string_capability_names()[10], "cup");
    EXPECT_EQ(string_capability_names()[39], "sgr0");
    EXPECT_EQ(string_capability_names()[131], "sgr");
    EXPECT_EQ(string_capability_names()[297], "op");
    EXPECT_EQ(string_capability_names()[359], "setaf");
    EXPECT_EQ(string_capability_names()[360], "setab");
}

} // namespace
} // namespace runner::term
