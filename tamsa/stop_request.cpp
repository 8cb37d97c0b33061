#include "tamsa/stop_request.h"

#include "tamsa/retry.h"

#include "platform/file.h"

#include <filesystem>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

void request_stop(const AgentPaths& paths, std::string_view session_id) {
    try {
        platform::write_new_file_durably(platform::path_text(paths.stop_request(session_id)), "");
    } catch (const std::system_error&) {
        // A request filed before is as good as this one.
        if (!stop_requested(paths, session_id)) {
            throw;
        }
    }
}

bool stop_requested(const AgentPaths& paths, std::string_view session_id) {
    std::error_code error;
    bool found = fs::exists(paths.stop_request(session_id), error);
    if (error) {
        throw std::system_error(error,
                                "look for " + platform::path_text(paths.stop_request(session_id)));
    }
    return found;
}

void clear_stop_request(const AgentPaths& paths, std::string_view session_id) {
    retry_while_busy([&] { fs::remove(paths.stop_request(session_id)); });
}

} // namespace tamsa
