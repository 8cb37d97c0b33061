#include "tests/stress_round.h"

#include "tests/hook_payload.h"
#include "tests/race_steps.h"
#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/bench_summary.h"
#include "runner/core/panic.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr auto startup_deadline = 20s;
// A listener asked to stop that has printed nothing for this long while it still runs has failed.
constexpr auto stop_deadline = 12s;
constexpr auto look_period = 2ms;
// A hook-check that runs this long (or 1,000 units, when longer) has failed: handing over even a
// backlog of thousands takes a second natively and a minute under Wine. A listener asked to stop
// has as long to end, however much it prints meanwhile.
constexpr auto hook_deadline = 120s;
constexpr double hook_deadline_units = 1000;
// The final drain waits for the last messages this long after the last output, or 50 units when
// that is longer: a listener that starts on a loaded machine under Wine takes its time.
constexpr auto drain_quiet = 2s;
constexpr double drain_quiet_units = 50;
// What the mailbox look reads of a file: the header line is all it needs, and the tool's is at
// most 4 KiB.
constexpr std::size_t look_limit = std::size_t{64} << 10;

// A tool launch with both its outputs copied byte for byte by readers of their own. However the
// round ends, the process is let go, ended and reaped and the readers joined before the isolated
// home goes.
class Running {
public:
    explicit Running(platform::ChildProcess child)
        : m_child(std::move(child)), m_started(Clock::now()) {
        std::shared_ptr<platform::ReadPipe> out = m_child.take_stdout();
        std::shared_ptr<platform::ReadPipe> err = m_child.take_stderr();
        if (!out || !err)
            throw std::runtime_error("the tool's outputs are not pipes");
        m_out_reader = std::thread(
            [out, buffer = m_out] { race::read_stream(*out, *buffer, race::Capture::Bytes); });
        m_err_reader = std::thread(
            [err, buffer = m_err] { race::read_stream(*err, *buffer, race::Capture::Bytes); });
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() {
        try {
            kill();
        } catch (...) {
        }
    }

    platform::ChildProcess& process() { return m_child; }

    bool has_ended() { return m_ended || (m_ended = m_child.has_ended()); }

    // Ends it at once if it still runs, reaps it and joins the readers.
    void kill() {
        if (!m_reaped) {
            m_child.resume();
            m_child.terminate();
        }
        wait();
    }

    // Waits for its end, reaps it and joins the readers.
    void wait() {
        if (!m_reaped) {
            m_code = m_child.wait();
            m_run_ms = Millis(Clock::now() - m_started).count();
            m_reaped = true;
            m_ended = true;
        }
        if (m_out_reader.joinable())
            m_out_reader.join();
        if (m_err_reader.joinable())
            m_err_reader.join();
    }

    // Once it has ended: whether with status 0.
    bool exited_ok() {
        wait();
        return m_code == 0;
    }

    std::size_t out_size() { return m_out->size(); }
    std::string out() { return m_out->copy(); }

    // Into the launch's record, once it has been waited for.
    void record(Launch& launch) {
        launch.out = m_out->copy();
        launch.err = m_err->copy();
        launch.exit_code = m_code;
        launch.signal = m_child.end_signal();
        launch.run_ms = m_run_ms;
    }

private:
    platform::ChildProcess m_child;
    std::shared_ptr<race::StreamBuffer> m_out = std::make_shared<race::StreamBuffer>();
    std::shared_ptr<race::StreamBuffer> m_err = std::make_shared<race::StreamBuffer>();
    std::thread m_out_reader;
    std::thread m_err_reader;
    Clock::time_point m_started;
    double m_run_ms = 0;
    std::optional<int> m_code;
    bool m_ended = false;
    bool m_reaped = false;
};

std::unique_ptr<Running> start_hook_check(const std::string& home, const std::string& session_id) {
    auto hook = std::make_unique<Running>(
        platform::ChildProcess::start(race::hook_check_launch(home, session_id)));
    try {
        hook->process().stdin_pipe()->write_all(race::hook_check_payload(session_id));
    } catch (const std::system_error&) {
        // A hook-check that ended without reading its input shows in its status and output.
    }
    hook->process().take_stdin().reset();
    return hook;
}

// A hook-check as the assistant runs it: the payload and TAMSA_SESSION_ID as drawn.
std::unique_ptr<Running> start_hook_check(const std::string& home, const HookPayload& payload) {
    platform::ProcessLaunch launch =
        race::tool_launch(home, {"hook-check"}, platform::StdioMode::Pipe);
    if (payload.env_session)
        launch.env.emplace_back("TAMSA_SESSION_ID", *payload.env_session);
    auto hook = std::make_unique<Running>(platform::ChildProcess::start(launch));
    try {
        hook->process().stdin_pipe()->write_all(payload.input);
    } catch (const std::system_error&) {
        // A hook-check that ended without reading its input shows in its status and output.
    }
    hook->process().take_stdin().reset();
    return hook;
}

// Descriptors a listener of a backlog round may hold, where the system lets one: a listener that
// keeps one open for each message it handles runs out long before the backlog does.
// POSIX alone: Windows has no such limit to set.
constexpr int low_descriptor_limit = 64;
#ifdef _WIN32
constexpr bool can_limit_descriptors = false;
#else
constexpr bool can_limit_descriptors = true;
#endif

std::unique_ptr<Running> start_listener(const std::string& home, const std::string& agent,
                                        bool low_descriptors = false) {
    platform::ProcessLaunch launch =
        race::tool_launch(home, {"poll", agent, "listen", "--setup", "--pulse-interval", "10"},
                          platform::StdioMode::Inherit);
    if (can_limit_descriptors && low_descriptors) {
        // The shell sets the limit and becomes the tool: the same process, with the same pid.
        launch.args.insert(
            launch.args.begin(),
            {"-c", "ulimit -n " + std::to_string(low_descriptor_limit) + " && exec \"$0\" \"$@\"",
             launch.program});
        launch.program = "/bin/sh";
    }
    return std::make_unique<Running>(platform::ChildProcess::start(launch));
}

// The session id of the listener once its info.json names one other than `previous` (a killed
// listener's stays behind), or, as the second alternative, what went wrong instead.
std::variant<std::string, std::string> wait_for_session(Running& listener, const std::string& home,
                                                        const std::string& agent,
                                                        const std::string& previous) {
    const std::string info = race::info_json_path(home, agent);
    const auto deadline = Clock::now() + startup_deadline;
    for (;;) {
        try {
            std::string id = race::read_session_id(info);
            if (id != previous)
                return std::variant<std::string, std::string>(std::in_place_index<0>,
                                                              std::move(id));
        } catch (const runner::Panic&) {
            // Not there yet, or half written.
        }
        if (listener.has_ended())
            return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                          "ended before it wrote info.json");
        if (Clock::now() >= deadline)
            return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                          "wrote no info.json within 20 s");
        std::this_thread::sleep_for(1ms);
    }
}

std::optional<std::string> read_text(const std::string& path) {
    try {
        return platform::read_file(path, look_limit);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

// The sender named in a stored message's header line.
std::optional<std::string> stored_sender(const std::string& bytes) {
    const nlohmann::json header =
        nlohmann::json::parse(bytes.substr(0, bytes.find('\n')), nullptr, false);
    if (!header.is_object() || !header.contains("sender") || !header["sender"].is_string())
        return std::nullopt;
    return header["sender"].get<std::string>();
}

bool is_directory(const std::string& path) {
    return platform::file_type_if_known(path) == platform::FileType::Directory;
}

std::vector<platform::DirEntry> entries(const std::string& dir) {
    std::vector<platform::DirEntry> found;
    if (is_directory(dir))
        platform::list_directory(dir,
                                 [&](const platform::DirEntry& entry) { found.push_back(entry); });
    return found;
}

class RoundRunner {
public:
    RoundRunner(const Schedule& schedule, double unit_ms, double contend_scale, History& history)
        : m_schedule(schedule), m_unit(unit_ms), m_contend_scale(contend_scale), m_history(history),
          m_home(race::make_isolated_home()), m_agent(race::unique_name("race_stress")),
          m_agent_dir(race::join_path(
              race::join_path(race::join_path(m_home.path(), ".vorn"), "tamsary"), m_agent)),
          m_payloads(schedule.hook_seed) {
        m_history.sends.resize(schedule.messages.size());
        for (std::size_t i = 0; i < schedule.messages.size(); ++i)
            m_senders.push_back(sender_name(schedule, i));
    }
    RoundRunner(const RoundRunner&) = delete;
    RoundRunner& operator=(const RoundRunner&) = delete;
    ~RoundRunner() {
        try {
            join_sends();
        } catch (...) {
        }
    }

    void run() {
        for (const Step& step : m_schedule.steps) {
            notice_listener_end();
            perform(step);
        }
        drain();
    }

private:
    Clock::duration units(double at) const {
        return std::chrono::duration_cast<Clock::duration>(Millis(m_unit * at));
    }

    Launch& new_launch(Launch::Role role) {
        Launch launch;
        launch.role = role;
        launch.number = ++m_numbers[role];
        m_history.launches.push_back(std::move(launch));
        return m_history.launches.back();
    }

    void perform(const Step& step) {
        switch (step.kind) {
        case Step::Kind::Listen:
            listen(step.hold);
            break;
        case Step::Kind::Hold:
            hold();
            break;
        case Step::Kind::Release:
            release();
            break;
        case Step::Kind::Send:
            join_sends();
            send(step.messages);
            if (!step.background)
                join_sends();
            break;
        case Step::Kind::Hooks:
            hooks(step.count, Launch::Role::HookCheck);
            break;
        case Step::Kind::Contend:
            contend(step.at);
            break;
        case Step::Kind::KillListener:
            kill_listener(step.at);
            break;
        case Step::Kind::KillHook:
            kill_hook(step.at);
            break;
        case Step::Kind::Stop:
            join_sends();
            stop(step);
            break;
        case Step::Kind::Pause:
            std::this_thread::sleep_for(units(step.at));
            break;
        case Step::Kind::StopAfter:
            join_sends();
            stop_after(step.count);
            break;
        case Step::Kind::Stall:
            stall(step);
            break;
        case Step::Kind::EndedHook:
            ended_hook();
            break;
        }
    }

    // The next hook-check's payload for `session`, with another session's id for its
    // environment: the last one ended.
    std::unique_ptr<Running> start_drawn_hook_check(const std::string& session, Launch& launch) {
        const std::string other =
            m_ended.empty() || m_ended.back() == session ? std::string() : m_ended.back();
        const HookPayload payload = draw_hook_payload(m_payloads, session, other);
        launch.note = payload.shape;
        return start_hook_check(m_home.path(), payload);
    }

    // Messages the listener has printed whole or cut so far.
    std::size_t printed_by_listener() {
        return parse_output(m_schedule, expected(), m_listener->out()).size();
    }

    // Waits until the running listener has printed `count` more messages, has ended, or has
    // printed nothing for the drain's quiet time.
    void wait_for_printed(std::size_t count) {
        const std::size_t base = printed_by_listener();
        std::size_t seen = m_listener->out_size();
        auto quiet_since = Clock::now();
        const Clock::duration quiet =
            std::max<Clock::duration>(drain_quiet, units(drain_quiet_units));
        while (printed_by_listener() < base + count && !m_listener->has_ended()) {
            std::this_thread::sleep_for(look_period);
            const std::size_t now_seen = m_listener->out_size();
            if (now_seen != seen) {
                seen = now_seen;
                quiet_since = Clock::now();
            } else if (Clock::now() - quiet_since >= quiet) {
                return;
            }
        }
    }

    void stop_after(std::size_t count) {
        if (!m_listener)
            return;
        release();
        wait_for_printed(count);
        Step now;
        now.kind = Step::Kind::Stop;
        stop(now);
    }

    void stall(const Step& step) {
        if (!m_listener)
            return;
        release();
        wait_for_printed(step.count);
        // Held while it holds a claim: let go for a moment at a time until it does.
        for (int tries = 0; tries < 400 && m_listener && !m_listener->has_ended(); ++tries) {
            hold();
            if (!claimed_by(m_listener->process().pid()).empty())
                break;
            release();
            std::this_thread::sleep_for(std::chrono::microseconds(100 + 50 * (tries % 8)));
        }
        notice_listener_end();
        hold();
        std::this_thread::sleep_for(
            std::chrono::duration_cast<Clock::duration>(Millis(step.stall_ms)));
        hooks(step.hooks, Launch::Role::HookCheck);
        release();
    }

    // A hook-check of the last session stopped: it must hand over nothing, whatever waits.
    void ended_hook() {
        if (m_ended.empty())
            return;
        new_launch(Launch::Role::EndedHookCheck);
        const std::size_t launch = m_history.launches.size() - 1;
        std::unique_ptr<Running> hook =
            start_drawn_hook_check(m_ended.back(), m_history.launches[launch]);
        finish_hook(*hook, launch);
    }

    // A listener that ended by itself, asked by nobody, has failed.
    void notice_listener_end() {
        if (m_listener && m_listener->has_ended()) {
            m_history.launches[m_listener_launch].faults.push_back(
                "ended by itself before any stop");
            finish_listener();
        }
    }

    void finish_listener() {
        m_listener->wait();
        m_listener->record(m_history.launches[m_listener_launch]);
        m_listener.reset();
        m_held = false;
    }

    void listen(bool hold_at_once) {
        if (m_listener)
            return;
        new_launch(Launch::Role::Listener);
        m_listener_launch = m_history.launches.size() - 1;
        m_backlog.clear();
        const bool low_descriptors =
            can_limit_descriptors && m_schedule.messages.size() >= backlog_least;
        m_listener = start_listener(m_home.path(), m_agent, low_descriptors);
        if (low_descriptors)
            m_history.launches[m_listener_launch].note =
                "RLIMIT_NOFILE " + std::to_string(low_descriptor_limit);
        const std::variant<std::string, std::string> session =
            wait_for_session(*m_listener, m_home.path(), m_agent, m_session);
        if (const std::string* fault = std::get_if<1>(&session)) {
            m_history.launches[m_listener_launch].faults.push_back(*fault);
            m_listener->kill();
            finish_listener();
            return;
        }
        m_session = std::get<0>(session);
        m_session_published = true;
        if (hold_at_once)
            hold();
    }

    void hold() {
        if (m_listener && !m_held) {
            m_listener->process().suspend();
            m_held = true;
            m_backlog.clear();
        }
    }

    void release() {
        if (m_listener && m_held) {
            m_listener->process().resume();
            m_held = false;
        }
        m_backlog.clear();
    }

    // Each family's messages one after another, the families at once.
    void send(const std::vector<std::size_t>& messages) {
        std::map<std::size_t, std::vector<std::size_t>> by_family;
        for (const std::size_t m : messages)
            by_family[m_schedule.messages[m].family].push_back(m);
        if (m_held || !m_listener)
            m_backlog.insert(m_backlog.end(), messages.begin(), messages.end());
        for (auto& [family, list] : by_family) {
            auto work = std::make_shared<SendWork>();
            work->messages = list;
            work->thread = std::thread([this, work] {
                try {
                    for (const std::size_t m : work->messages) {
                        const race::SendResult sent = race::send_message(
                            m_home.path(), m_agent, body_of(m_schedule.messages[m]), m_senders[m]);
                        work->results.push_back({true, sent.exit_code, sent.err});
                    }
                } catch (...) {
                    work->error = std::current_exception();
                }
            });
            m_sending.push_back(std::move(work));
        }
    }

    void join_sends() {
        std::exception_ptr error;
        for (const std::shared_ptr<SendWork>& work : m_sending) {
            work->thread.join();
            for (std::size_t i = 0; i < work->results.size(); ++i)
                m_history.sends[work->messages[i]] = work->results[i];
            if (work->error && !error)
                error = work->error;
        }
        m_sending.clear();
        if (error)
            std::rethrow_exception(error);
    }

    // Waits for a hook-check's end; one that still runs after hook_deadline (or 1,000 units,
    // when longer) has failed and is killed, so that no tool can hang the run.
    void finish_hook(Running& hook, std::size_t launch) {
        const auto deadline =
            Clock::now() + std::max<Clock::duration>(hook_deadline, units(hook_deadline_units));
        while (!hook.has_ended()) {
            if (runaway(hook)) {
                m_history.launches[launch].faults.push_back(
                    "printed more than twice what the round sent, and went on");
                hook.kill();
                break;
            }
            if (Clock::now() >= deadline) {
                m_history.launches[launch].faults.push_back(
                    "still ran 120 s (or 1,000 units) after its start");
                hook.kill();
                break;
            }
            std::this_thread::sleep_for(look_period);
        }
        hook.wait();
        hook.record(m_history.launches[launch]);
    }

    void hooks(std::size_t count, Launch::Role role) {
        if (!m_session_published)
            return;
        if (count > 0 && role == Launch::Role::HookCheck)
            owe_to_hook_what_no_live_process_holds();
        std::vector<std::pair<std::unique_ptr<Running>, std::size_t>> running;
        for (std::size_t i = 0; i < count; ++i) {
            Launch& launch = new_launch(role);
            running.emplace_back(start_drawn_hook_check(m_session, launch),
                                 m_history.launches.size() - 1);
        }
        for (auto& [hook, launch] : running)
            finish_hook(*hook, launch);
        if (count > 0 && role == Launch::Role::HookCheck && (m_held || !m_listener))
            m_history.owed_to_hook.insert(m_history.owed_to_hook.end(), m_backlog.begin(),
                                          m_backlog.end());
        m_backlog.clear();
    }

    // A hook-check started, once the moment `at` units into its run has come.
    std::pair<std::unique_ptr<Running>, std::size_t> hook_at(double at) {
        Launch& record = new_launch(Launch::Role::HookCheck);
        const std::size_t launch = m_history.launches.size() - 1;
        const auto started = Clock::now();
        std::unique_ptr<Running> hook = start_drawn_hook_check(m_session, record);
        std::this_thread::sleep_until(started + units(at));
        return {std::move(hook), launch};
    }

    void contend(double at) {
        join_sends();
        if (!m_session_published)
            return;
        if (m_listener && m_held)
            m_history.contended.insert(m_history.contended.end(), m_backlog.begin(),
                                       m_backlog.end());
        auto [hook, launch] = hook_at(at * m_contend_scale);
        release();
        finish_hook(*hook, launch);
        m_backlog.clear();
    }

    // The messages of the round whose files are in `dir`.
    std::vector<std::size_t> messages_in(const std::string& dir) {
        std::vector<std::size_t> found;
        for (const platform::DirEntry& file : entries(dir)) {
            if (file.is_directory || file.name == "owner.json")
                continue;
            const std::optional<std::string> bytes = read_text(race::join_path(dir, file.name));
            const std::optional<std::string> sender = bytes ? stored_sender(*bytes) : std::nullopt;
            for (std::size_t m = 0; sender && m < m_senders.size(); ++m)
                if (m_senders[m] == *sender)
                    found.push_back(m);
        }
        return found;
    }

    // The messages in the claim folder whose owner.json names `pid`.
    std::vector<std::size_t> claimed_by(std::uint32_t pid) {
        std::vector<std::size_t> found;
        const std::string claims = race::join_path(m_agent_dir, "claims");
        for (const platform::DirEntry& folder : entries(claims)) {
            if (!folder.is_directory)
                continue;
            const std::string dir = race::join_path(claims, folder.name);
            const std::optional<std::string> owner = read_text(race::join_path(dir, "owner.json"));
            if (!owner)
                continue;
            const nlohmann::json record = nlohmann::json::parse(*owner, nullptr, false);
            if (!record.is_object() || !record.contains("pid") || record["pid"] != pid)
                continue;
            const std::vector<std::size_t> held = messages_in(dir);
            found.insert(found.end(), held.begin(), held.end());
        }
        return found;
    }

    // Before hook-checks run with the listener held or gone, no other process of the tool runs:
    // what a dead process left in its claim folder is the hook's to recover and hand over, and
    // with no listener so is all that waits in the inbox. A held listener may be in the middle of
    // a claim (on Windows a message it holds open is its own), so of the inbox only what was sent
    // since it was held (the backlog) is owed then.
    void owe_to_hook_what_no_live_process_holds() {
        if (m_listener && !m_held)
            return;
        std::vector<std::size_t>& owed = m_history.owed_to_hook;
        if (!m_listener) {
            const std::vector<std::size_t> pending =
                messages_in(race::join_path(m_agent_dir, "inbox"));
            owed.insert(owed.end(), pending.begin(), pending.end());
        }
        const std::string claims = race::join_path(m_agent_dir, "claims");
        for (const platform::DirEntry& folder : entries(claims)) {
            if (!folder.is_directory || (m_listener && folder.name == m_session))
                continue;
            const std::vector<std::size_t> held = messages_in(race::join_path(claims, folder.name));
            owed.insert(owed.end(), held.begin(), held.end());
        }
    }

    void kill_listener(double at) {
        if (!m_listener)
            return;
        release();
        std::this_thread::sleep_for(units(at));
        kill_listener_now();
    }

    // Kills the listener as it is, running or held.
    void kill_listener_now() {
        const std::uint32_t pid = m_listener->process().pid();
        m_listener->kill();
        Launch& launch = m_history.launches[m_listener_launch];
        launch.killed = true;
        launch.claimed_at_kill = claimed_by(pid);
        finish_listener();
    }

    void kill_hook(double at) {
        if (!m_session_published)
            return;
        auto [hook, launch] = hook_at(at);
        const std::uint32_t pid = hook->process().pid();
        hook->kill();
        m_history.launches[launch].killed = true;
        m_history.launches[launch].claimed_at_kill = claimed_by(pid);
        hook->record(m_history.launches[launch]);
    }

    // Waits for the listener to end after a stop: it has failed when it prints nothing for
    // stop_deadline and still runs. Answers the time from `since` to its end.
    double wait_for_listener_end(Clock::time_point since) {
        std::size_t seen = m_listener->out_size();
        auto quiet_since = Clock::now();
        const auto deadline =
            since + std::max<Clock::duration>(hook_deadline, units(hook_deadline_units));
        while (!m_listener->has_ended()) {
            const std::size_t now_seen = m_listener->out_size();
            if (runaway(*m_listener)) {
                m_history.launches[m_listener_launch].faults.push_back(
                    "printed more than twice what the round sent, and went on");
                m_listener->kill();
                finish_listener();
                return Millis(Clock::now() - since).count();
            }
            if (Clock::now() >= deadline) {
                m_history.launches[m_listener_launch].faults.push_back(
                    "still ran 120 s (or 1,000 units) after stop");
                m_listener->kill();
                finish_listener();
                return Millis(Clock::now() - since).count();
            }
            if (now_seen != seen) {
                seen = now_seen;
                quiet_since = Clock::now();
            } else if (Clock::now() - quiet_since >= stop_deadline) {
                m_history.launches[m_listener_launch].faults.push_back(
                    "still ran 12 s after stop, printing nothing");
                m_listener->kill();
                finish_listener();
                return Millis(Clock::now() - since).count();
            }
            std::this_thread::sleep_for(look_period);
        }
        const double ms = Millis(Clock::now() - since).count();
        finish_listener();
        return ms;
    }

    void stop(const Step& step) {
        if (!m_listener)
            return;
        new_launch(Launch::Role::Stop);
        const std::size_t launch = m_history.launches.size() - 1;
        if (!m_held)
            std::this_thread::sleep_for(units(step.at));
        const auto started = Clock::now();
        Running stop(platform::ChildProcess::start(
            race::tool_launch(m_home.path(), {"stop", m_agent}, platform::StdioMode::Null)));
        if (m_held) {
            // Once the request is filed, hook-checks run while the listener is still held.
            const std::string request = race::join_path(m_agent_dir, "stop-" + m_session);
            const auto deadline = Clock::now() + startup_deadline;
            while (platform::file_type_if_known(request) != platform::FileType::File &&
                   !stop.has_ended() && Clock::now() < deadline)
                std::this_thread::sleep_for(look_period);
            hooks(step.count, Launch::Role::HookCheck);
            // The held listener cannot have let go of its lock: stop must still be waiting.
            if (stop.has_ended() && stop.exited_ok())
                m_history.launches[launch].faults.push_back(
                    "exited 0 while the listener it stopped was held, before it could end");
            if (step.kill)
                kill_listener_now();
            else
                release();
        }
        // A killed listener leaves its session published, and the request filed for it behind.
        const bool killed = !m_listener;
        const double ended_ms =
            killed ? Millis(Clock::now() - started).count() : wait_for_listener_end(started);
        stop.wait();
        stop.record(m_history.launches[launch]);
        m_history.launches[launch].listener_end_ms = ended_ms;
        m_session_published = killed;
        if (!killed)
            m_ended.push_back(m_session);
        m_backlog.clear();
    }

    // Every message sent has come out whole somewhere.
    bool all_out() {
        std::vector<bool> seen(m_schedule.messages.size(), false);
        // The last message a killed process printed while it still held it is owed again:
        // recovery hands it over once more.
        const auto mark = [&](const std::string& out, const std::vector<std::size_t>& held) {
            const std::vector<Item> items = parse_output(m_schedule, expected(), out);
            for (std::size_t k = 0; k < items.size(); ++k) {
                const Item& item = items[k];
                if (!item.message || item.state != Delivery::State::Whole)
                    continue;
                if (k + 1 == items.size() &&
                    std::find(held.begin(), held.end(), *item.message) != held.end())
                    continue;
                seen[*item.message] = true;
            }
        };
        for (const Launch& launch : m_history.launches)
            if (launch.delivers())
                mark(launch.out, launch.claimed_at_kill);
        if (m_listener)
            mark(m_listener->out(), {});
        for (std::size_t m = 0; m < seen.size(); ++m)
            if (!seen[m] && m_history.sends[m].exit_code == 0)
                return false;
        return true;
    }

    // Whether a launch has printed more than twice every message of the round: one that prints
    // what it gave back, again and again, would never end by itself.
    bool runaway(Running& launch) {
        if (m_expected_bytes == 0)
            for (const std::string& message : expected())
                m_expected_bytes += message.size();
        return launch.out_size() > 2 * m_expected_bytes + 4096;
    }

    const std::vector<std::string>& expected() {
        if (m_expected.empty())
            for (std::size_t m = 0; m < m_schedule.messages.size(); ++m)
                m_expected.push_back(rendered(m_senders[m], body_of(m_schedule.messages[m])));
        return m_expected;
    }

    void drain() {
        join_sends();
        notice_listener_end();
        if (!m_listener)
            listen(false);
        release();
        if (m_listener) {
            std::size_t seen = m_listener->out_size();
            auto quiet_since = Clock::now();
            const Clock::duration quiet =
                std::max<Clock::duration>(drain_quiet, units(drain_quiet_units));
            while (!all_out()) {
                std::this_thread::sleep_for(10 * look_period);
                const std::size_t now_seen = m_listener->out_size();
                if (now_seen != seen) {
                    seen = now_seen;
                    quiet_since = Clock::now();
                } else if (Clock::now() - quiet_since >= quiet || m_listener->has_ended()) {
                    break;
                }
            }
        }
        hooks(1, Launch::Role::FinalHookCheck);
        notice_listener_end();
        Step last;
        last.kind = Step::Kind::Stop;
        stop(last);
        look_into_mailbox();
    }

    void look_into(const std::string& folder, const std::string& shown) {
        for (const platform::DirEntry& file : entries(folder)) {
            if (file.is_directory || file.name == "owner.json")
                continue;
            Leftover leftover{shown, file.name, std::nullopt};
            const std::optional<std::string> bytes = read_text(race::join_path(folder, file.name));
            if (const std::optional<std::string> sender =
                    bytes ? stored_sender(*bytes) : std::nullopt)
                for (std::size_t m = 0; m < m_senders.size(); ++m)
                    if (m_senders[m] == *sender)
                        leftover.message = m;
            m_history.leftovers.push_back(std::move(leftover));
        }
    }

    void look_into_mailbox() {
        for (const char* folder : {"inbox", "staging", "rejected"})
            look_into(race::join_path(m_agent_dir, folder), folder);
        const std::string claims = race::join_path(m_agent_dir, "claims");
        for (const platform::DirEntry& folder : entries(claims))
            if (folder.is_directory)
                look_into(race::join_path(claims, folder.name), "claims/" + folder.name);
    }

    struct SendWork {
        std::vector<std::size_t> messages;
        std::vector<SendRecord> results;
        std::exception_ptr error;
        std::thread thread;
    };

    const Schedule& m_schedule;
    double m_unit;
    double m_contend_scale;
    History& m_history;
    const platform::TempDir m_home;
    const std::string m_agent;
    const std::string m_agent_dir;
    std::vector<std::string> m_senders;
    std::vector<std::string> m_expected;
    std::size_t m_expected_bytes = 0;
    std::map<Launch::Role, std::size_t> m_numbers;
    std::unique_ptr<Running> m_listener;
    std::size_t m_listener_launch = 0;
    bool m_held = false;
    std::string m_session;
    bool m_session_published = false;
    // Sent while the listener was held, since the last delivery step.
    std::vector<std::size_t> m_backlog;
    std::vector<std::shared_ptr<SendWork>> m_sending;
    // Draws the hook-checks' payloads, in the order they start.
    std::mt19937_64 m_payloads;
    // The sessions of the listeners stopped so far, in order.
    std::vector<std::string> m_ended;
};

} // namespace

double measure_unit_ms() {
    const platform::TempDir home = race::make_isolated_home();
    const std::string agent = race::unique_name("race_stress_unit");
    const std::unique_ptr<Running> listener = start_listener(home.path(), agent);
    const std::variant<std::string, std::string> session =
        wait_for_session(*listener, home.path(), agent, "");
    if (const std::string* fault = std::get_if<1>(&session))
        throw std::runtime_error("cannot measure hook-check: the tool's listener " + *fault);
    listener->process().suspend();
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        race::send_message(home.path(), agent, "unit\n", "unit");
        const auto started = Clock::now();
        std::unique_ptr<Running> hook = start_hook_check(home.path(), std::get<0>(session));
        hook->wait();
        runs.push_back(Millis(Clock::now() - started).count());
    }
    listener->kill();
    std::sort(runs.begin(), runs.end());
    return runner::percentile(runs, 50);
}

void Unit::learn(const History& history) {
    constexpr std::size_t kept = 41;
    for (const Launch& launch : history.launches)
        if (launch.role == Launch::Role::HookCheck && !launch.killed && launch.exit_code == 0)
            m_runs.push_back(launch.run_ms);
    while (m_runs.size() > kept)
        m_runs.pop_front();
    if (m_runs.empty())
        return;
    std::vector<double> sorted(m_runs.begin(), m_runs.end());
    std::sort(sorted.begin(), sorted.end());
    m_ms = runner::percentile(sorted, 50);
}

History run_round(const Schedule& schedule, double unit_ms, double contend_scale) {
    History history;
    RoundRunner(schedule, unit_ms, contend_scale, history).run();
    return history;
}

void ContendScale::learn(const Counts& total) {
    const std::uint64_t won = total.contended_stream + total.contended_hook;
    if (won < 20)
        return;
    const double stream_share =
        static_cast<double>(total.contended_stream) / static_cast<double>(won);
    if (stream_share < 0.35)
        m_scale = std::max(0.2, m_scale * 0.97);
    else if (stream_share > 0.65)
        m_scale = std::min(3.0, m_scale * 1.03);
}

} // namespace stress
