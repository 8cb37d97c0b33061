#include "tamsa/data_home.h"

#include "tamsa/home_env.h"
#include "tamsa/quote.h"

#include "platform/file.h"
#include "platform/system.h"

#include <stdexcept>

namespace tamsa {

namespace fs = std::filesystem;

namespace {

// A relative path would name another folder in each process that started elsewhere: a listener
// and a `send` from two folders would never meet. No process can tell which folder the other
// meant, so none is guessed.
fs::path absolute_or_refused(const std::string& text, const std::string& source) {
    fs::path path = platform::u8path(text);
    if (!path.is_absolute()) {
        throw std::runtime_error(source + " is " + quoted_excerpt(text) +
                                 ", a relative path; give the data home as an absolute path");
    }
    return path;
}

} // namespace

fs::path locate_data_home() {
    if (auto vorn_home = platform::get_env(data_home_variable); vorn_home && !vorn_home->empty()) {
        return absolute_or_refused(*vorn_home, data_home_variable);
    }
    if (auto home = platform::home_directory(); home && !home->empty()) {
        return absolute_or_refused(*home, "the home directory") / ".vorn";
    }
    throw std::runtime_error("no data home: set VORN_HOME, or HOME (USERPROFILE on Windows)");
}

fs::path agents_root(const fs::path& data_home) {
    return data_home / "tamsary";
}

AgentPaths::AgentPaths(const fs::path& data_home, std::string_view agent_name)
    : agent(agent_name), dir(agents_root(data_home) / platform::u8path(agent_name)),
      info_json(dir / "info.json"), listener_lock(dir / "listener.lock"), inbox(dir / "inbox"),
      send_lock(dir / "send.lock"), staging(dir / "staging"), claims(dir / "claims"),
      rejected(dir / "rejected") {}

fs::path AgentPaths::stop_request(std::string_view session_id) const {
    return dir / platform::u8path("stop-" + std::string(session_id));
}

} // namespace tamsa
