#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Where the tool keeps its files, and their layout:
//
//   <data home>/                        VORN_HOME, else .vorn in the user's home directory
//     tamsary/
//       <agent>/                        one folder per agent, made by `poll AGENT listen --setup`
//         info.json                     the current listener's session (replaced atomically)
//         listener.lock                 held (flock, an unshared open) by the running listener
//         inbox/                        messages sent and not yet claimed, one file each
//         send.lock                     the order stamp of the last send, under its lock
//         staging/                      `send` writes and flushes a message here first
//         claims/<claimer>/             messages a delivering process has claimed, plus owner.json
//         rejected/                     claimed messages that could not be read back
//         stop-<session id>             a request to stop that listener session
//
// Directories are private to the user (0700), files too (0600).
namespace tamsa {

// VORN_HOME when it is set and not empty, else `.vorn` in the user's home directory. Throws
// std::runtime_error when neither is known.
std::filesystem::path locate_data_home();

// The folder that holds one folder per agent.
std::filesystem::path agents_root(const std::filesystem::path& data_home);

// The paths of one agent's files. `agent` must be a valid name (names.h).
struct AgentPaths {
    AgentPaths(const std::filesystem::path& data_home, std::string_view agent);

    std::string agent;
    std::filesystem::path dir;
    std::filesystem::path info_json;
    std::filesystem::path listener_lock;
    std::filesystem::path inbox;
    std::filesystem::path send_lock;
    std::filesystem::path staging;
    std::filesystem::path claims;
    std::filesystem::path rejected;

    std::filesystem::path stop_request(std::string_view session_id) const;
};

} // namespace tamsa
