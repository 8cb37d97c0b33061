// Delivery latency of tamsa: a listener runs, messages are sent one at a time, and each is timed
// from the moment `send` has exited (the message is durable) to the moment its body appears on
// the listener's standard output. Prints the median and the 99th percentile as a small table.
// Before the first message, the listener's processor time is read over an idle stretch.
//
//   tamsa_latency [--messages N] [--pulse-interval MS] [--idle-seconds S]
#include "bench/program_main.h"
#include "bench/sample_stats.h"
#include "platform/process_info.h"
#include "platform/stdio.h"
#include "tamsa/tamsa_child.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using tamsa::testing::Listener;
using tamsa::testing::RunResult;
using tamsa::testing::ToolHome;
using Clock = std::chrono::steady_clock;
using Micros = std::chrono::duration<double, std::micro>;

struct Settings {
    int messages = 200;
    int pulse_ms = 10;
    int idle_seconds = 5;
};

Settings parse_settings(const std::vector<std::string>& args) {
    Settings settings;
    parse_count_options(args,
                        {{"--messages", &settings.messages, 1},
                         {"--pulse-interval", &settings.pulse_ms, 1},
                         {"--idle-seconds", &settings.idle_seconds, 1}},
                        "usage: tamsa_latency [--messages N] [--pulse-interval MS] "
                        "[--idle-seconds S]");
    return settings;
}

using bench::percentile;

std::string row(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    char line[160];
    std::snprintf(line, sizeof line, "%-28s %10.3f %10.3f %10.3f %10.3f\n", name,
                  percentile(samples, 50) / 1000, percentile(samples, 99) / 1000,
                  samples.front() / 1000, samples.back() / 1000);
    return line;
}

int run(const Settings& settings) {
    const ToolHome home("tamsa_latency");
    Listener listener(home, "bench",
                      {"--setup", "--pulse-interval", std::to_string(settings.pulse_ms)});
    // The mailbox exists once info.json does; sends before that would be refused.
    home.wait_for_session("bench");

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
    std::size_t read_to = 0;
    for (int i = 0; i < settings.messages && failure.empty(); ++i) {
        const std::string body = "LATENCY_" + std::to_string(i) + "_END\n";
        Clock::time_point started = Clock::now();
        const RunResult sent_result = home.run({"send", "bench", "bencher"}, body);
        Clock::time_point sent = Clock::now();
        if (sent_result.exit_code != 0) {
            failure = "send failed: " + sent_result.err;
            break;
        }

        const std::optional<std::size_t> end = listener.wait_for_text(body, read_to);
        if (!end) {
            failure = "message " + std::to_string(i) + " never reached the listener";
            break;
        }
        read_to = *end;
        // The listener may print before `send` has returned (it claims as soon as the rename into
        // the inbox is done, while `send` still flushes the inbox); that counts as no wait.
        Clock::time_point arrived = listener.arrival_of(*end);
        early += arrived <= sent ? 1 : 0;
        latencies.push_back(std::max(0.0, Micros(arrived - sent).count()));
        send_times.push_back(Micros(sent - started).count());
    }

    home.run({"stop", "bench"});
    listener.wait_for_exit();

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
