#include "platform/file.h"

#include "platform/file-common.h"

namespace platform {

void create_private_directories(const std::string& path) {
    if (detail::make_private_directory(path)) {
        return;
    }
    const std::string parent = path_text(u8path(path).parent_path());
    if (!parent.empty() && parent != path) {
        // A failure on the way names the folder asked for, with the cause found above it.
        try {
            create_private_directories(parent);
        } catch (const std::system_error& error) {
            throw detail::directory_error(error.code(), path);
        }
    }
    // Made now, or the platform's own failure (a missing root, say).
    create_private_directory(path);
}

} // namespace platform
