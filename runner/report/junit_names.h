#pragma once

#include "runner/core/records.h"

#include <string>
#include <string_view>

namespace runner {

// The class name given to a unit test whose name has no "::" path: the root of the test build.
inline constexpr std::string_view junit_root_class_name = "unit";

struct JunitNames {
    std::string class_name;
    std::string test_name;
};

// The class and test name of a test case, by category:
// - Unit: the name split at "::"; the last piece is the test name and the pieces before it, joined
//   again, the class name (the root class name when there is only one piece);
// - Integration: class "integration", the whole name;
// - Doc: the name split at " - "; with exactly two pieces, each trimmed of white space at both
//   ends, else class "doc" and the whole name;
// - Unknown: class "unknown", the whole name.
JunitNames junit_names(const TestDescriptor& desc);

} // namespace runner
