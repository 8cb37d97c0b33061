// Listener start-up of tamsa: the time from starting `tamsa poll AGENT listen --setup
// --pulse-interval 10` (as the race starts its stream child) to its info.json on disk, which the
// race reads once, 500 ms after the start. Each launch gets a fresh home; the listener is stopped
// before the next one. With --busy N, N threads of this process keep the processors busy
// meanwhile, as other work on the machine would. The same launches of startup_floor, a program
// that only creates a file, give the floor under those times: what the system takes to start any
// program and see its first file. Between them the listener's own file work before info.json is
// timed in this process, the part of the gap that is the tool's job rather than its start-up.
//
//   tamsa_startup [--launches N] [--busy N]
#include "bench/program_main.h"
#include "bench/sample_stats.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/process.h"
#include "platform/stdio.h"
#include "tamsa/claim_owner.h"
#include "tamsa/data_home.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/tamsa_child.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tamsa::testing::ToolHome;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

struct Settings {
    int launches = 200;
    int busy = 0;
};

Settings parse_settings(const std::vector<std::string>& args) {
    Settings settings;
    parse_count_options(args,
                        {{"--launches", &settings.launches, 1}, {"--busy", &settings.busy, 0}},
                        "usage: tamsa_startup [--launches N] [--busy N]");
    return settings;
}

// A launch of the tool against `home` whose standard error alone is kept.
platform::ProcessLaunch tool_launch(const ToolHome& home, std::vector<std::string> args) {
    platform::ProcessLaunch launch = home.launch(std::move(args));
    launch.stdin_mode = platform::StdioMode::Null;
    launch.stdout_mode = platform::StdioMode::Null;
    launch.stderr_mode = platform::StdioMode::Pipe;
    return launch;
}

// Threads that spin until released, each on a processor if the system gives it one.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; ++i) {
            m_threads.emplace_back([this] {
                while (!m_done.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;
    ~BusyThreads() {
        m_done = true;
        for (std::thread& thread : m_threads) {
            thread.join();
        }
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_threads;
};

// Waits for `file` to appear or `child` to end, at most 30 s; whether the file is there.
bool wait_for_file(const std::filesystem::path& file, platform::ChildProcess& child) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        std::error_code error;
        if (std::filesystem::exists(file, error))
            return true;
        if (child.has_ended() || Clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// One launch of startup_floor, started as the listener is (the tool's environment, standard error
// on a pipe), so that the two differ only in what the program does: milliseconds from its start to
// its file on disk.
double time_floor_launch(int index) {
    const ToolHome home("startup_floor");
    const std::filesystem::path file = platform::u8path(home.home()) / "started";
    platform::ProcessLaunch launch = tool_launch(home, {platform::path_text(file)});
    launch.program = STARTUP_FLOOR;

    const Clock::time_point started = Clock::now();
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    const bool seen = wait_for_file(file, child);
    const double elapsed = Millis(Clock::now() - started).count();
    if (!seen || child.collect().exit_code != 0)
        throw std::runtime_error("floor launch " + std::to_string(index) +
                                 ": startup_floor failed");
    return elapsed;
}

// The file work that the listener does before its info.json appears, done in this process on a
// fresh home with the tool's own calls: the agent's folders, the lock, the session record. No
// quicker start-up can take it off the listener's time, while the floor has none of it.
double time_file_work(int index) {
    const ToolHome home("startup_files");
    const tamsa::Mailbox mailbox{
        tamsa::AgentPaths(home.data_home(), "startup_" + std::to_string(index))};
    const Clock::time_point started = Clock::now();
    mailbox.create();
    const std::optional<platform::FileLock> lock =
        platform::FileLock::try_lock(platform::path_text(mailbox.paths().listener_lock));
    const tamsa::ClaimOwner owner =
        tamsa::this_process_as_owner("listener", tamsa::new_session_id());
    tamsa::SessionInfo session;
    session.agent = mailbox.paths().agent;
    session.session_id = owner.session_id;
    session.pid = owner.pid;
    session.process_start = owner.process_start;
    session.started_at_ns = owner.started_at_ns;
    tamsa::publish_session_info(mailbox.paths(), session);
    const double elapsed = Millis(Clock::now() - started).count();
    if (!lock)
        throw std::runtime_error("file work " + std::to_string(index) + ": the lock was taken");
    return elapsed;
}

// One launch: milliseconds from the start of the listener to its info.json on disk.
double time_one_launch(int index) {
    const ToolHome home("tamsa_startup");
    const std::string agent = "startup_" + std::to_string(index);
    const std::filesystem::path info = tamsa::AgentPaths(home.data_home(), agent).info_json;

    const Clock::time_point started = Clock::now();
    platform::ChildProcess listener = platform::ChildProcess::start(
        tool_launch(home, {"poll", agent, "listen", "--setup", "--pulse-interval", "10"}));
    const bool seen = wait_for_file(info, listener);
    const double elapsed = Millis(Clock::now() - started).count();

    if (seen) {
        platform::ChildProcess::start(tool_launch(home, {"stop", agent})).collect();
        const auto stop_deadline = Clock::now() + std::chrono::seconds(30);
        while (!listener.has_ended() && Clock::now() < stop_deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (!listener.has_ended()) {
        listener.terminate();
    }
    const platform::ChildOutput output = listener.collect();
    if (!seen || output.exit_code != 0) {
        throw std::runtime_error("launch " + std::to_string(index) + ": " +
                                 (seen ? "the listener did not stop cleanly"
                                       : "no info.json before the listener ended or 30 s passed") +
                                 "; its standard error: " + output.err);
    }
    return elapsed;
}

using bench::percentile;

int run(const Settings& settings) {
    // The two kinds of launch take turns, so that a slow spell of the machine hits both alike.
    std::vector<double> samples;
    std::vector<double> floor;
    std::vector<double> file_work;
    {
        const BusyThreads busy(settings.busy);
        for (int i = 0; i < settings.launches; ++i) {
            samples.push_back(time_one_launch(i));
            floor.push_back(time_floor_launch(i));
            file_work.push_back(time_file_work(i));
        }
    }
    std::sort(samples.begin(), samples.end());
    std::sort(floor.begin(), floor.end());
    std::sort(file_work.begin(), file_work.end());
    const double p50 = percentile(samples, 50);
    const double p99 = percentile(samples, 99);
    const double floor_p50 = percentile(floor, 50);
    const double floor_p99 = percentile(floor, 99);
    char line[700];
    std::snprintf(line, sizeof line,
                  "listener start to info.json, %d launches, %d busy threads: p50 %.2f ms, p99 "
                  "%.2f ms, max %.2f ms\n"
                  "  floor, a program that only creates a file: p50 %.2f ms, p99 %.2f ms, max "
                  "%.2f ms\n"
                  "  listener to floor: p50 %.2fx, p99 %.2fx (goal: p50 within 1.2x)\n"
                  "  the listener's file work before info.json (folders, lock, record), done in "
                  "this process: p50 %.2f ms, p99 %.2f ms\n",
                  settings.launches, settings.busy, p50, p99, samples.back(), floor_p50, floor_p99,
                  floor.back(), p50 / floor_p50, p99 / floor_p99, percentile(file_work, 50),
                  percentile(file_work, 99));
    platform::write_std(platform::StdStream::Out, line);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return benchmark_main("tamsa_startup", argc, argv, [](const std::vector<std::string>& args) {
        return run(parse_settings(args));
    });
}
