// Delivery latency of tamsa: a listener runs, messages are sent one at a time, and each is timed
// from the moment `send` has exited (the message is durable) to the moment its body appears on
// the listener's standard output. Prints the median and the 99th percentile as a small table.
// Before the first message, the listener's processor time is read over an idle stretch.
//
//   tamsa_latency [--messages N] [--pulse-interval MS] [--idle-seconds S]
#include "bench/program_main.h"
#include "bench/sample_stats.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/process_info.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "platform/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

struct Settings {
    int messages = 200;
    int pulse_ms = 10;
    int idle_seconds = 5;
};

// The listener's output as it arrives, with the time each piece was read.
struct Stream {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
    std::vector<std::pair<std::size_t, Clock::time_point>> arrivals; // end offset, time read
    bool ended = false;

    // When the bytes up to `end` had all arrived.
    Clock::time_point arrival_of(std::size_t end) const {
        auto it = std::lower_bound(
            arrivals.begin(), arrivals.end(), end,
            [](const auto& arrival, std::size_t at) { return arrival.first < at; });
        return it->second;
    }
};

int parse_positive(const std::string& text, const char* option) {
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || value <= 0) {
        throw std::invalid_argument(std::string(option) + " needs a positive number");
    }
    return value;
}

Settings parse_settings(const std::vector<std::string>& args) {
    Settings settings;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i + 1 < args.size() && args[i] == "--messages") {
            settings.messages = parse_positive(args[++i], "--messages");
        } else if (i + 1 < args.size() && args[i] == "--pulse-interval") {
            settings.pulse_ms = parse_positive(args[++i], "--pulse-interval");
        } else if (i + 1 < args.size() && args[i] == "--idle-seconds") {
            settings.idle_seconds = parse_positive(args[++i], "--idle-seconds");
        } else {
            throw std::invalid_argument("usage: tamsa_latency [--messages N] [--pulse-interval MS] "
                                        "[--idle-seconds S]");
        }
    }
    return settings;
}

std::vector<std::pair<std::string, std::string>> tool_env(const std::string& home) {
    return {{"HOME", home},
            {"USERPROFILE", home},
            {"VORN_HOME", platform::path_text(platform::u8path(home) / ".vorn")}};
}

using bench::percentile;

std::string row(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    char line[160];
    std::snprintf(line, sizeof line, "%-28s %10.3f %10.3f %10.3f %10.3f\n", name,
                  percentile(samples, 0.5) / 1000, percentile(samples, 0.99) / 1000,
                  samples.front() / 1000, samples.back() / 1000);
    return line;
}

int run(const Settings& settings) {
    platform::TempDir home = platform::TempDir::create("tamsa_latency");
    const auto env = tool_env(home.path());

    platform::ProcessLaunch listen_launch;
    listen_launch.program = TAMSA_PATH;
    listen_launch.args = {"poll",
                          "bench",
                          "listen",
                          "--setup",
                          "--pulse-interval",
                          std::to_string(settings.pulse_ms)};
    listen_launch.env = env;
    listen_launch.stdin_mode = platform::StdioMode::Null;
    listen_launch.stdout_mode = platform::StdioMode::Pipe;
    listen_launch.stderr_mode = platform::StdioMode::Inherit;
    platform::ChildProcess listener = platform::ChildProcess::start(listen_launch);

    auto stream = std::make_shared<Stream>();
    // However the run ends, the listener is ended and the reader collected.
    struct Cleanup {
        platform::ChildProcess& child;
        std::thread& thread;
        ~Cleanup() {
            try {
                child.terminate();
                child.wait();
            } catch (const std::exception&) {
            }
            if (thread.joinable()) {
                thread.join();
            }
        }
    };
    std::thread reader;
    Cleanup cleanup{listener, reader};
    reader = std::thread([out = listener.take_stdout(), stream] {
        char buffer[8192];
        for (;;) {
            std::size_t got = 0;
            try {
                got = out->read(buffer, sizeof buffer);
            } catch (const std::exception&) {
            }
            Clock::time_point now = Clock::now();
            std::lock_guard lock(stream->mutex);
            if (got == 0) {
                stream->ended = true;
                stream->changed.notify_all();
                return;
            }
            stream->text.append(buffer, got);
            stream->arrivals.emplace_back(stream->text.size(), now);
            stream->changed.notify_all();
        }
    });

    // The mailbox exists once info.json does; sends before that would be refused.
    const auto info = platform::u8path(home.path()) / ".vorn" / "tamsary" / "bench" / "info.json";
    for (int i = 0; i < 5000 && !std::filesystem::exists(info); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Idle: nothing to deliver, so whatever processor time the listener takes is its waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let its start-up settle
    const std::optional<std::chrono::nanoseconds> idle_start =
        platform::process_cpu_time(listener.pid());
    const Clock::time_point idle_from = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(settings.idle_seconds));
    const std::optional<std::chrono::nanoseconds> idle_end =
        platform::process_cpu_time(listener.pid());
    const double idle_wall_ms =
        std::chrono::duration<double, std::milli>(Clock::now() - idle_from).count();

    std::vector<double> send_times;
    std::vector<double> latencies;
    int early = 0;
    std::string failure;
    for (int i = 0; i < settings.messages && failure.empty(); ++i) {
        const std::string body = "LATENCY_" + std::to_string(i) + "_END\n";
        platform::ProcessLaunch send_launch;
        send_launch.program = TAMSA_PATH;
        send_launch.args = {"send", "bench", "bencher"};
        send_launch.env = env;
        send_launch.stdin_mode = platform::StdioMode::Pipe;
        send_launch.stdout_mode = platform::StdioMode::Pipe;
        send_launch.stderr_mode = platform::StdioMode::Pipe;

        Clock::time_point started = Clock::now();
        platform::ChildProcess send = platform::ChildProcess::start(send_launch);
        send.stdin_pipe()->write_all(body);
        platform::ChildOutput output = send.collect();
        Clock::time_point sent = Clock::now();
        if (output.exit_code != 0) {
            failure = "send failed: " + output.err;
            break;
        }

        std::unique_lock lock(stream->mutex);
        std::size_t found = std::string::npos;
        bool seen = stream->changed.wait_for(lock, std::chrono::seconds(30), [&] {
            found = stream->text.find(body);
            return found != std::string::npos || stream->ended;
        });
        if (!seen || found == std::string::npos) {
            failure = "message " + std::to_string(i) + " never reached the listener";
            break;
        }
        // The listener may print before `send` has returned (it claims as soon as the rename into
        // the inbox is done, while `send` still flushes the inbox); that counts as no wait.
        Clock::time_point arrived = stream->arrival_of(found + body.size());
        early += arrived <= sent ? 1 : 0;
        latencies.push_back(std::max(0.0, Micros(arrived - sent).count()));
        send_times.push_back(Micros(sent - started).count());
    }

    platform::ProcessLaunch stop_launch;
    stop_launch.program = TAMSA_PATH;
    stop_launch.args = {"stop", "bench"};
    stop_launch.env = env;
    stop_launch.stdin_mode = platform::StdioMode::Null;
    stop_launch.stdout_mode = platform::StdioMode::Null;
    stop_launch.stderr_mode = platform::StdioMode::Null;
    platform::ChildProcess::start(stop_launch).wait();
    auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!listener.has_ended() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    if (!failure.empty()) {
        throw std::runtime_error(failure);
    }
    std::string table = "tamsa delivery latency: " + std::to_string(latencies.size()) +
                        " messages, pulse interval " + std::to_string(settings.pulse_ms) + " ms\n";
    char header[160];
    std::snprintf(header, sizeof header, "%-28s %10s %10s %10s %10s\n", "milliseconds", "median",
                  "p99", "min", "max");
    table += header;
    table += row("send exit -> listener output", latencies);
    table += row("send run (start to exit)", send_times);
    table += std::to_string(early) + " of " + std::to_string(latencies.size()) +
             " messages reached the listener before send had exited\n";
    char idle[200];
    if (idle_start && idle_end) {
        const double cpu_ms =
            std::chrono::duration<double, std::milli>(*idle_end - *idle_start).count();
        std::snprintf(idle, sizeof idle,
                      "listener idle CPU: %.3f ms of processor time in %.0f ms (%.3f %%)\n", cpu_ms,
                      idle_wall_ms, 100.0 * cpu_ms / idle_wall_ms);
    } else {
        std::snprintf(idle, sizeof idle, "listener idle CPU: not available on this system\n");
    }
    table += idle;
    platform::write_std(platform::StdStream::Out, table);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return benchmark_main("tamsa_latency", argc, argv, [](const std::vector<std::string>& args) {
        return run(parse_settings(args));
    });
}
