#include "runner/exec/error_text.h"

#include "runner/io_error.h"
#include "runner/term/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <system_error>

namespace runner {
namespace {

TEST(ErrorTextTest, SystemErrorsShowContextKindCodeAndMessage) {
    const std::error_code code = std::make_error_code(std::errc::broken_pipe);
    EXPECT_EQ(debug_rendering(std::system_error(code, "write to standard output")),
              "{ context: \"write to standard output\", kind: broken_pipe, code: " +
                  std::to_string(code.value()) + ", message: \"" + code.message() + "\" }");
}

// A terminfo expansion error is invalid data with the expansion's own message, not a system
// error whose code happens to be near.
TEST(ErrorTextTest, AnExpansionErrorIsInvalidDataWithItsOwnMessage) {
    term::StaticVariables statics{};
    try {
        term::expand("%d", {}, statics);
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(debug_rendering(error), "{ kind: invalid_data, message: \"stack is empty\" }");
    }
}

} // namespace
} // namespace runner
