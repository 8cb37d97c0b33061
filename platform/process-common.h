#pragma once

#include <string>

// What the POSIX and Windows child starters share; for platform/ only.
namespace platform::detail {

// Throws std::system_error (invalid argument) unless `name` can name a variable of a child's
// environment (not empty, no '=', no NUL byte) and `value` can be its value (no NUL byte).
void check_environment_entry(const std::string& name, const std::string& value);

} // namespace platform::detail
