#pragma once

#include <string>
#include <system_error>

// What the POSIX and Windows file implementations share; for platform/ only.
namespace platform::detail {

// Makes the directory `path`, private to the user, or finds one there. False, making nothing, when
// its parent is missing; throws std::system_error for any other failure.
bool make_private_directory(const std::string& path);

// The failure to make the directory `path`, for `code`, in the words of the platform's own errors.
std::system_error directory_error(std::error_code code, const std::string& path);

} // namespace platform::detail
