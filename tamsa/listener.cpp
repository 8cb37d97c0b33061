#include "tamsa/listener.h"

#include "tamsa/clock.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"

#include "platform/file.h"
#include "platform/system.h"

#include <stdexcept>
#include <thread>

namespace tamsa {
namespace {

void warn_rejected(const DeliveryReport& report, const ClaimFolder& claims,
                   const std::function<void(std::string_view)>& warn) {
    for (const std::string& name : report.rejected) {
        warn("set aside malformed message " + name + " from " + platform::path_text(claims.dir()));
    }
}

// Withdraws the session from view however the listener ends; a failure here must not hide the
// error that ended it.
class SessionGuard {
public:
    SessionGuard(const AgentPaths& paths, std::string session_id)
        : m_paths(paths), m_session_id(std::move(session_id)) {}
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    ~SessionGuard() {
        try {
            retract_session_info(m_paths, m_session_id);
        } catch (...) {
        }
        try {
            clear_stop_request(m_paths, m_session_id);
        } catch (...) {
        }
    }

private:
    const AgentPaths& m_paths;
    std::string m_session_id;
};

} // namespace

void Pulse::wait_for_next() {
    std::this_thread::sleep_for(m_interval);
}

void run_listener(const std::filesystem::path& data_home, const ListenOptions& options,
                  const MessageSink& sink, const std::function<void(std::string_view)>& warn) {
    Mailbox mailbox{AgentPaths(data_home, options.agent)};
    if (options.setup) {
        mailbox.create();
    } else if (!mailbox.exists()) {
        throw std::runtime_error("agent " + options.agent + " has no mailbox in " +
                                 platform::path_text(mailbox.paths().dir) +
                                 "; create it with `poll " + options.agent + " listen --setup`");
    }

    SessionInfo session;
    session.agent = options.agent;
    session.session_id = new_session_id();
    session.pid = platform::current_process_id();
    session.started_at_ns = wall_clock_ns();
    session.pulse_interval = options.pulse_interval;

    ClaimOwner owner{"listener", session.pid, session.started_at_ns, session.session_id};
    ClaimFolder claims = mailbox.open_claim_folder(session.session_id, owner);
    SessionGuard guard(mailbox.paths(), session.session_id);
    publish_session_info(mailbox.paths(), session);

    try {
        Pulse pulse(options.pulse_interval);
        while (!stop_requested(mailbox.paths(), session.session_id)) {
            warn_rejected(deliver_pending(mailbox, claims, sink), claims, warn);
            pulse.wait_for_next();
        }
        warn_rejected(deliver_claimed(claims, sink), claims, warn);
    } catch (...) {
        // An empty claim folder is of no use to recovery; one with messages in it is kept.
        try {
            claims.close();
        } catch (...) {
        }
        throw;
    }
    claims.close();
}

} // namespace tamsa
