/*
 * Checks the full rendered line of an error with a context. The expected number and message are
 * taken from the code itself, because they can differ between platforms.
 */
#include "runner/core/error_text.h"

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

} // namespace
} // namespace runner
