#include "tamsa/listener.h"

#include "tamsa/claim_owner.h"
#include "tamsa/fault_injection.h"
#include "tamsa/folder_trust.h"
#include "tamsa/mailbox.h"
#include "tamsa/quote.h"
#include "tamsa/recovery.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"

#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/stdio.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <thread>

namespace tamsa {
namespace {

using Clock = std::chrono::steady_clock;

void warn_rejected(const DeliveryReport& report, const ClaimFolder& claims,
                   const WarningSink& warn) {
    for (const std::string& name : report.rejected) {
        warn("set aside malformed message " + json_quoted(name) + " from " +
             json_quoted(platform::path_text(claims.dir())));
    }
    for (const std::string& problem : report.problems) {
        warn(problem);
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
            if (!m_keep_published) {
                retract_session_info(m_paths, m_session_id);
            }
        } catch (...) {
        }
        try {
            clear_stop_request(m_paths, m_session_id);
        } catch (...) {
        }
    }

    // Leaves info.json published, so that hook-check still finds the session.
    void keep_published() { m_keep_published = true; }

private:
    const AgentPaths& m_paths;
    std::string m_session_id;
    bool m_keep_published = false;
};

std::string describe(const SessionInfo& holder) {
    return "pid " + std::to_string(holder.pid) + ", session " + holder.session_id;
}

// The agent's listener lock. A listener that was just killed may hold it a moment longer (the
// system drops it as the process ends), and one that is stopping holds it until it is done: both
// are waited for. A listener that runs and was not asked to stop is not.
platform::FileLock take_agent(const AgentPaths& paths) {
    const std::string lock_path = platform::path_text(paths.listener_lock);
    Clock::time_point deadline = Clock::now() + limits::handover_patience;
    bool waited_for_stop = false;
    for (;;) {
        if (std::optional<platform::FileLock> lock = platform::FileLock::try_lock(lock_path)) {
            return std::move(*lock);
        }
        std::optional<SessionInfo> holder = read_session_info(paths);
        const bool running = holder && listener_is_running(*holder);
        if (running && !stop_requested(paths, holder->session_id)) {
            throw std::runtime_error("agent " + paths.agent + " already has a listener (" +
                                     describe(*holder) + "); `tamsa stop " + paths.agent +
                                     "` ends it");
        }
        if (running && !waited_for_stop) {
            // It looks for the request once per pulse.
            deadline += std::clamp(holder->pulse_interval, std::chrono::milliseconds(0),
                                   limits::max_pulse_interval);
            waited_for_stop = true;
        }
        if (Clock::now() >= deadline) {
            throw std::runtime_error(
                running ? "agent " + paths.agent + "'s listener (" + describe(*holder) +
                              ") was asked to stop but still runs"
                        : "another process holds " + lock_path + ", the lock of agent " +
                              paths.agent + "'s listener");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::optional<platform::DirWatch> start_watch(const AgentPaths& paths, const ListenOptions& options,
                                              const WarningSink& warn) {
    if (!options.watch_changes) {
        return std::nullopt;
    }
    try {
        return platform::DirWatch::start(
            {platform::path_text(paths.inbox), platform::path_text(paths.dir)});
    } catch (const std::system_error& error) {
        warn(std::string("cannot watch the mailbox for changes (") + error.what() +
             "); looking every " + std::to_string(options.pulse_interval.count()) + " ms instead");
        return std::nullopt;
    }
}

// Runs recovery and reports each problem folder once.
class Recoverer {
public:
    Recoverer(const Mailbox& mailbox, std::string own_claimer, const WarningSink& warn)
        : m_mailbox(mailbox), m_own(std::move(own_claimer)), m_warn(warn) {}

    void run() {
        try {
            for (const std::string& problem : recover_abandoned_claims(m_mailbox, m_own).problems) {
                if (m_reported.insert(problem).second) {
                    m_warn(problem);
                }
            }
        } catch (const std::exception& error) {
            if (m_reported.insert(error.what()).second) {
                m_warn(std::string("recovery failed: ") + error.what());
            }
        }
        m_next = Clock::now() + limits::recovery_interval;
    }

    void run_when_due() {
        if (Clock::now() >= m_next) {
            run();
        }
    }

private:
    const Mailbox& m_mailbox;
    std::string m_own;
    const WarningSink& m_warn;
    std::set<std::string> m_reported;
    Clock::time_point m_next{};
};

} // namespace

Pulse::Pulse(std::chrono::milliseconds interval, std::optional<platform::DirWatch> watch,
             WarningSink warn)
    : m_interval(interval), m_watch(std::move(watch)), m_warn(std::move(warn)) {}

void Pulse::wait_for_next() {
    if (!m_watch) {
        std::this_thread::sleep_for(m_interval);
        return;
    }
    try {
        if (m_watch->reliable()) {
            m_watch->wait(std::max(m_interval, limits::watched_pulse_interval));
            return;
        }
        if (!m_warned_unreliable) {
            m_warned_unreliable = true;
            m_warn("a watched folder was removed or moved; looking every " +
                   std::to_string(m_interval.count()) + " ms instead");
        }
        // Changes it still sees end the wait early.
        m_watch->wait(m_interval);
    } catch (const std::system_error& error) {
        m_warn(std::string("watching the mailbox failed (") + error.what() + "); looking every " +
               std::to_string(m_interval.count()) + " ms instead");
        m_watch.reset();
    }
}

void run_listener(const std::filesystem::path& data_home, const ListenOptions& options,
                  const MessageSink& sink, const WarningSink& warn, const BacklogProbe& backlog) {
    Mailbox mailbox{AgentPaths(data_home, options.agent)};
    check_agent_folders(mailbox.paths());
    check_no_agent_differing_in_case(mailbox.paths());
    if (options.setup) {
        if (fault::active(fault::Point::SetupWipes) && mailbox.exists())
            for (const std::string& name : mailbox.pending())
                platform::remove_path_quietly(platform::path_text(mailbox.paths().inbox / name));
        mailbox.create();
    } else if (!mailbox.exists()) {
        throw std::runtime_error("agent " + options.agent + " has no mailbox in " +
                                 platform::path_text(mailbox.paths().dir) +
                                 "; create it with `poll " + options.agent + " listen --setup`");
    }
    // What --setup made is the user's; what was there already is looked at again.
    check_agent_folders(mailbox.paths());
    check_no_agent_differing_in_case(mailbox.paths());
    const platform::FileLock lock = take_agent(mailbox.paths());

    ClaimOwner owner = this_process_as_owner("listener", new_session_id());
    SessionInfo session;
    session.agent = options.agent;
    session.session_id = owner.session_id;
    session.pid = owner.pid;
    session.process_start = owner.process_start;
    session.started_at_ns = owner.started_at_ns;
    session.pulse_interval = options.pulse_interval;

    // The session is published as soon as the agent is ours, before the start-up work that can
    // wait (watching, recovery, the claim folder): whoever started the listener looks for
    // info.json to know it is up. Nothing is lost by that: a message is claimed only at the
    // first look below, a stop request is seen there too, and hook-check finds pending
    // messages whether or not this listener has begun to claim.
    SessionGuard guard(mailbox.paths(), session.session_id);
    publish_session_info(mailbox.paths(), session);

    clear_stale_stop_requests(mailbox.paths(), session.session_id);
    // Watching starts before the first look, so that nothing sent after that look goes unseen.
    Pulse pulse(options.pulse_interval, start_watch(mailbox.paths(), options, warn), warn);
    Recoverer recoverer(mailbox, session.session_id, warn);
    recoverer.run();

    ClaimFolder claims = mailbox.open_claim_folder(session.session_id, owner);
    if (fault::active(fault::Point::LateFirstLook) && options.watch_changes) {
        // Waits for a change to the folders before the first look, and for nothing else.
        platform::DirWatch first = platform::DirWatch::start(
            {platform::path_text(mailbox.paths().inbox), platform::path_text(mailbox.paths().dir)});
        while (first.wait(limits::watched_pulse_interval) == platform::DirWatch::Wake::TimedOut) {
        }
    }

    ReadTracker tracker(sink, backlog,
                        [&] { return stop_requested(mailbox.paths(), session.session_id); });
    const MessageSink counted = [&tracker](std::string_view text) { tracker.write(text); };
    bool reader_gone = false;
    std::size_t unread = 0;
    claims.close_after([&] {
        try {
            while (!stop_requested(mailbox.paths(), session.session_id)) {
                recoverer.run_when_due();
                // What another process held open when it was handed over goes once it lets go.
                claims.remove_marked_done();
                DeliveryReport report =
                    deliver_batch(mailbox, claims, counted, limits::claim_batch, &tracker);
                warn_rejected(report, claims, warn);
                if (!tracker.settle(claims)) {
                    throw ReaderGone();
                }
                if (!report.batch_full) {
                    pulse.wait_for_next();
                }
            }
            if (fault::active(fault::Point::SlowStop))
                std::this_thread::sleep_for(std::chrono::seconds(1));
            warn_rejected(deliver_claimed(claims, counted, &tracker), claims, warn);
            if (fault::active(fault::Point::StopClearsInbox))
                for (const std::string& name : mailbox.pending())
                    platform::remove_path_quietly(
                        platform::path_text(mailbox.paths().inbox / name));
        } catch (const ReaderStalled&) {
            // Asked to stop while the reader took nothing: the stop goes on without it.
            warn(std::to_string(tracker.give_back_unread(claims)) +
                 " printed message(s) that standard output's reader had not taken within " +
                 std::to_string(limits::reader_patience.count()) + " ms are back in the inbox");
        } catch (const ReaderGone&) {
            reader_gone = true;
        } catch (const std::system_error& error) {
            if (!platform::is_broken_pipe(error.code())) {
                throw;
            }
            // The message that was being written is back in the inbox already (deliver_batch).
            reader_gone = true;
            unread = 1;
        }
        if (reader_gone) {
            unread += tracker.give_back_unread(claims);
        }
    });
    if (reader_gone) {
        guard.keep_published();
        throw std::runtime_error("standard output's reader has gone; " + std::to_string(unread) +
                                 " printed message(s) it had not taken are back in the inbox, "
                                 "for session " +
                                 session.session_id + "'s next hook-check");
    }
}

} // namespace tamsa
