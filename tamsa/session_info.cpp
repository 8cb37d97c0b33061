#include "tamsa/session_info.h"

#include "tamsa/bounded_read.h"
#include "tamsa/clock.h"
#include "tamsa/limits.h"
#include "tamsa/names.h"
#include "tamsa/random_id.h"
#include "tamsa/retry.h"

#include "platform/file.h"
#include "platform/process_info.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

// 16 random bytes give 32 lower-case hex digits, all of them characters that is_usable_session_id
// accepts.
std::string new_session_id() {
    return random_hex(16);
}

// The id becomes part of a file name in publish_session_info, so path separators and dots are
// refused, as is an empty id.
bool is_usable_session_id(std::string_view id) {
    auto usable = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    };
    return !id.empty() && id.size() <= limits::max_session_id_length &&
           std::all_of(id.begin(), id.end(), usable);
}

// The time is written twice: started_at is for people, and decode_session_info reads only
// started_at_ns.
std::string encode_session_info(const SessionInfo& info) {
    nlohmann::json record = {{"agent", info.agent},
                             {"session_id", info.session_id},
                             {"pid", info.pid},
                             {"process_start", info.process_start},
                             {"started_at", utc_text(info.started_at_ns)},
                             {"started_at_ns", info.started_at_ns},
                             {"pulse_interval_ms", info.pulse_interval.count()}};
    return record.dump(2) + "\n";
}

// Only agent and session_id are required, and both must pass their rules. Each other field that is
// absent or of the wrong type keeps its default, so a record with fewer fields still decodes.
std::optional<SessionInfo> decode_session_info(std::string_view text) {
    nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
    if (!record.is_object()) {
        return std::nullopt;
    }
    auto agent = record.find("agent");
    auto session_id = record.find("session_id");
    if (agent == record.end() || !agent->is_string() || session_id == record.end() ||
        !session_id->is_string()) {
        return std::nullopt;
    }
    SessionInfo info;
    info.agent = agent->get<std::string>();
    info.session_id = session_id->get<std::string>();
    if (name_problem(info.agent) || !is_usable_session_id(info.session_id)) {
        return std::nullopt;
    }
    // The range is checked before the cast, which would turn 4294967296 into 0. A number out of
    // range leaves the default.
    if (auto pid = record.find("pid"); pid != record.end() && pid->is_number_unsigned() &&
                                       pid->get<std::uint64_t>() <= UINT32_MAX) {
        info.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
    }
    if (auto start = record.find("process_start"); start != record.end() && start->is_string()) {
        info.process_start = start->get<std::string>();
    }
    if (auto started = record.find("started_at_ns");
        started != record.end() && started->is_number_unsigned()) {
        info.started_at_ns = started->get<std::uint64_t>();
    }
    if (auto pulse = record.find("pulse_interval_ms");
        pulse != record.end() && pulse->is_number_integer()) {
        info.pulse_interval = std::chrono::milliseconds(pulse->get<std::int64_t>());
    }
    return info;
}

// A pid of 0 names no process that could be asked about, so such a listener is taken to be
// running.
bool listener_is_running(const SessionInfo& info) {
    return info.pid == 0 || platform::process_is_running(info.pid, info.process_start);
}

void publish_session_info(const AgentPaths& paths, const SessionInfo& info) {
    fs::path staged = paths.dir / platform::u8path("info.json." + info.session_id + ".tmp");
    // Not flushed to the device: after a crash of the system the listener is gone, and a record
    // that comes back empty or cut names no session, as no record does. The flush would cost
    // the listener's start-up tens of milliseconds on a busy disk.
    platform::write_new_file(platform::path_text(staged), encode_session_info(info));
    try {
        // Replacing is what we want here, unlike for messages: the newest listener owns the agent.
        // Readers of the record hold it for moments, which rename_replace waits out itself.
        platform::rename_replace(platform::path_text(staged), platform::path_text(paths.info_json));
    } catch (...) {
        platform::remove_path_quietly(platform::path_text(staged));
        throw;
    }
}

std::optional<SessionInfo> read_session_info(const AgentPaths& paths) {
    // On Windows a record that a listener is replacing or withdrawing refuses to open for a moment.
    std::optional<std::string> text;
    try {
        text = retry_while_busy(
            [&] { return read_file_bounded(paths.info_json, limits::max_record_file_size); });
    } catch (const platform::UnfitFile&) {
        // A FIFO, a link or another user's file names no session.
        return std::nullopt;
    }
    if (!text || text->size() > limits::max_record_file_size) {
        return std::nullopt;
    }
    return decode_session_info(*text);
}

// If a newer listener has replaced the record, the id read here is that listener's, and its record
// stays. With no readable record there is nothing to do.
void retract_session_info(const AgentPaths& paths, std::string_view session_id) {
    std::optional<SessionInfo> current = read_session_info(paths);
    if (current && current->session_id == session_id) {
        retry_while_busy([&] { platform::remove_path(platform::path_text(paths.info_json)); });
    }
}

// Searches the agents one by one and returns the first whose record carries the id. It does not
// ask whether the listener still runs, so a record left by a dead one matches too.
std::optional<std::string> find_agent_of_session(const fs::path& data_home,
                                                 std::string_view session_id) {
    fs::path root = agents_root(data_home);
    const std::string root_text = platform::path_text(root);
    if (platform::file_type_if_known(root_text) != platform::FileType::Directory) {
        return std::nullopt;
    }
    std::vector<std::string> agents;
    platform::list_directory(root_text, [&](const platform::DirEntry& entry) {
        // Directories whose names could not belong to an agent are passed over. The names are
        // collected first, and the records are read after the listing has ended.
        if (entry.is_directory && !name_problem(entry.name)) {
            agents.push_back(entry.name);
        }
    });
    for (const std::string& agent : agents) {
        std::optional<SessionInfo> info = read_session_info(AgentPaths(data_home, agent));
        if (info && info->session_id == session_id) {
            return agent;
        }
    }
    return std::nullopt;
}

} // namespace tamsa
