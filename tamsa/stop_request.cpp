/*
 * Files, looks for and removes stop requests. A request is an empty file in the agent's folder,
 * named "stop-" and the session id, so that its existence is the whole message. A listener clears
 * the requests of other sessions with clear_stale_stop_requests and then asks stop_requested about
 * its own. The fault point StaleStop switches off both the clearing and the comparison of names,
 * so that a leftover request stops whichever listener looks next.
 */
#include "tamsa/stop_request.h"

#include "tamsa/fault_injection.h"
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
            // Creation failed and no request is there, so the first error still stands and the
            // caller has to learn that nothing was filed.
            throw;
        }
    }
}

bool stop_requested(const AgentPaths& paths, std::string_view session_id) {
    if (fault::active(fault::Point::StaleStop)) {
        bool any = false;
        platform::list_directory(platform::path_text(paths.dir), [&](const platform::DirEntry& e) {
            any = any || e.name.starts_with("stop-");
        });
        return any;
    }
    // On Windows a request that is being removed cannot be looked at for a moment.
    return retry_while_busy([&] {
        const std::string path = platform::path_text(paths.stop_request(session_id));
        try {
            return platform::file_type(path) != platform::FileType::NotFound;
        } catch (const std::system_error& error) {
            throw std::system_error(error.code(), "look for " + path);
        }
    });
}

void clear_stop_request(const AgentPaths& paths, std::string_view session_id) {
    retry_while_busy(
        [&] { platform::remove_path(platform::path_text(paths.stop_request(session_id))); });
}

void clear_stale_stop_requests(const AgentPaths& paths, std::string_view own_session_id) {
    if (fault::active(fault::Point::StaleStop))
        return;
    const std::string own = "stop-" + std::string(own_session_id);
    // Paths are gathered first and removed after the listing, so the folder does not change while
    // it is being walked.
    std::vector<std::string> stale;
    platform::list_directory(platform::path_text(paths.dir), [&](const platform::DirEntry& entry) {
        if (entry.name.starts_with("stop-") && entry.name != own) {
            stale.push_back(platform::path_text(paths.dir / platform::u8path(entry.name)));
        }
    });
    for (const std::string& path : stale) {
        retry_while_busy([&] { platform::remove_path(path); });
    }
}

} // namespace tamsa
