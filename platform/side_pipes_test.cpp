#include "platform/side_pipes.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace platform {
namespace {

TEST(SidePipes, NoneNamedOpensNone) {
    EXPECT_TRUE(open_side_pipes("").empty());
}

// A value that a parent could not have written, or that names no pipe of this process, is refused
// whole, before any end is taken.
TEST(SidePipes, AValueThatNamesNoPipeIsRefused) {
    for (const std::string value : {"x", "-4", "12abc", " 12", "12 ", ",", "2147483651",
                                    "99999999999999999999999", "1000001", "1000001,1000005"}) {
        try {
            (void)open_side_pipes(value);
            ADD_FAILURE() << "accepted \"" << value << "\"";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code(), std::make_error_code(std::errc::invalid_argument)) << value;
            EXPECT_EQ(std::string(error.what()).rfind("no side pipes at \"" + value + "\"", 0), 0u)
                << error.what();
        }
    }
}

} // namespace
} // namespace platform
