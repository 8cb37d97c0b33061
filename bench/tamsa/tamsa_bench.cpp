// Benchmarks of the built tamsa for the runner's --bench mode: a message from `send` to the
// listener's output, and `hook-check` on an inbox of 0, 10 and 1,000 messages. Without --bench
// each runs once, as a test.
//
//   tamsa_bench --bench [FILTER]
#include "tamsa/data_home.h"
#include "tamsa/message.h"
#include "tamsa/tamsa_child.h"

#include "runner/runner.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using tamsa::testing::Listener;
using tamsa::testing::ToolHome;

// Runs the tool to its end; a failure ends the benchmark.
std::string run_tool(const ToolHome& home, std::vector<std::string> args, std::string_view input) {
    const std::string command = args.front();
    tamsa::testing::RunResult result = home.run(std::move(args), input);
    if (result.exit_code != 0 || !result.err.empty()) {
        runner::panic("tamsa " + command + " failed (exit " +
                      std::to_string(result.exit_code.value_or(-1)) + "): " + result.err);
    }
    return std::move(result.out);
}

// Measures `body` alone when each run needs `setup` first: `iter` would time both.
template <class Setup, class Body>
void iter_with_setup(runner::Bencher& b, Setup&& setup, Body&& body) {
    if (b.mode == runner::Bencher::Mode::Single) {
        setup();
        body();
        return;
    }
    b.summary = runner::measure(
        [&](std::uint64_t iterations) {
            std::chrono::nanoseconds timed{0};
            for (std::uint64_t i = 0; i < iterations; ++i) {
                setup();
                const Clock::time_point start = Clock::now();
                body();
                timed += std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
            }
            return timed;
        },
        b.config);
}

runner::TestReturn send_to_listener_output(runner::Bencher& b) {
    const ToolHome home("tamsa_bench");
    Listener listener(home, "bench", {"--setup", "--pulse-interval", "10"});
    // The mailbox exists once the session does.
    home.wait_for_session("bench");
    std::size_t read_to = 0;
    std::uint64_t sequence = 0;
    b.iter([&] {
        const std::string body = "BENCH_" + std::to_string(sequence++) + "_END\n";
        run_tool(home, {"send", "bench", "bencher"}, body);
        const std::optional<std::size_t> end = listener.wait_for_text(body, read_to);
        if (!end) {
            runner::panic("the message never reached the listener: " + listener.error_output());
        }
        read_to = *end;
    });
    return std::nullopt;
}

// hook-check for a session whose inbox holds `count` messages at each run.
void hook_check_on_inbox(runner::Bencher& b, int count) {
    const ToolHome home("tamsa_bench");
    const std::string session_id = tamsa::testing::publish_idle_session(home, "bench");
    const tamsa::AgentPaths paths(home.data_home(), "bench");
    const std::string payload = "{\"session_id\":\"" + session_id + "\"}";

    std::vector<std::pair<std::string, std::string>> messages;
    std::size_t expected_size = 0;
    for (int i = 0; i < count; ++i) {
        tamsa::Message message{"bencher", 1000u + static_cast<std::uint64_t>(i),
                               "BENCH_" + std::to_string(i) + "_END\n"};
        expected_size += tamsa::render_message(message, tamsa::new_delivery_mark()).size();
        messages.emplace_back(tamsa::message_file_name(message.sent_at_ns, 1, 0),
                              tamsa::encode_message(message));
    }
    b.bytes = expected_size;
    iter_with_setup(
        b,
        [&] {
            // Straight into the inbox: `send` would flush each one, a cost not measured here.
            for (const auto& [name, bytes] : messages) {
                std::ofstream(paths.inbox / name, std::ios::binary) << bytes;
            }
        },
        [&] {
            const std::string out = run_tool(home, {"hook-check"}, payload);
            if (out.size() != expected_size) {
                runner::panic("hook-check printed " + std::to_string(out.size()) + " bytes, not " +
                              std::to_string(expected_size));
            }
        });
}

runner::TestReturn hook_check_empty_inbox(runner::Bencher& b) {
    hook_check_on_inbox(b, 0);
    return std::nullopt;
}

runner::TestReturn hook_check_10_messages(runner::Bencher& b) {
    hook_check_on_inbox(b, 10);
    return std::nullopt;
}

runner::TestReturn hook_check_1000_messages(runner::Bencher& b) {
    // Each run prints a thousand messages: fewer samples keep the benchmark to seconds.
    b.config.samples = 20;
    hook_check_on_inbox(b, 1000);
    return std::nullopt;
}

// Each benchmark starts the tool: the time limits of integration tests apply.
constexpr runner::Marks starts_tool = runner::category(runner::TestCategory::Integration);

constexpr runner::TestEntry entries[] = {
    runner::bench("tamsa::send_to_listener_output", send_to_listener_output, starts_tool),
    runner::bench("tamsa::hook_check::inbox_0", hook_check_empty_inbox, starts_tool),
    runner::bench("tamsa::hook_check::inbox_10", hook_check_10_messages, starts_tool),
    runner::bench("tamsa::hook_check::inbox_1000", hook_check_1000_messages, starts_tool),
};

const auto table = runner::table(entries);

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, table);
}
