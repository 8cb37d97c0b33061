#include "tamsa/stop_request.h"

#include "tamsa/retry.h"

#include "platform/file.h"

#include <filesystem>
#include <system_error>
#include <vector>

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
    // On Windows a request that is being removed cannot be looked at for a moment.
    return retry_while_busy([&] {
        std::error_code error;
        bool found = fs::exists(paths.stop_request(session_id), error);
        if (error) {
            throw std::system_error(error, "look for " +
                                               platform::path_text(paths.stop_request(session_id)));
        }
        return found;
    });
}

void clear_stop_request(const AgentPaths& paths, std::string_view session_id) {
    retry_while_busy([&] { fs::remove(paths.stop_request(session_id)); });
}

void clear_stale_stop_requests(const AgentPaths& paths, std::string_view own_session_id) {
    const std::string own = "stop-" + std::string(own_session_id);
    std::vector<fs::path> stale;
    for (const fs::directory_entry& entry : fs::directory_iterator(paths.dir)) {
        std::string name = platform::path_text(entry.path().filename());
        if (name.starts_with("stop-") && name != own) {
            stale.push_back(entry.path());
        }
    }
    for (const fs::path& path : stale) {
        retry_while_busy([&] { fs::remove(path); });
    }
}

} // namespace tamsa
