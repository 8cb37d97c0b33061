// Benchmarks of the built tamsa for the runner's --bench mode: a message from `send` to the
// listener's output, and `hook-check` on an inbox of 0, 10 and 1,000 messages. Without --bench
// each runs once, as a test.
//
//   tamsa_bench --bench [FILTER]
#include "tamsa/data_home.h"
#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/session_info.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include "runner/runner.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(60);

// A temporary home for the tool, which every launch is pointed at.
class Home {
public:
    Home() : m_dir(platform::TempDir::create("tamsa_bench")) {}

    fs::path data_home() const { return platform::u8path(m_dir.path()) / ".vorn"; }

    platform::ProcessLaunch launch(std::vector<std::string> args) const {
        platform::ProcessLaunch child_launch;
        child_launch.program = TAMSA_PATH;
        child_launch.args = std::move(args);
        child_launch.env = {{"HOME", m_dir.path()},
                            {"USERPROFILE", m_dir.path()},
                            {"VORN_HOME", platform::path_text(data_home())},
                            {"TAMSA_SESSION_ID", ""}};
        return child_launch;
    }

    // Runs the tool to its end; a failure ends the benchmark.
    std::string run(std::vector<std::string> args, std::string_view input) const {
        platform::ProcessLaunch process = launch(std::move(args));
        process.stdin_mode = platform::StdioMode::Pipe;
        process.stdout_mode = platform::StdioMode::Pipe;
        process.stderr_mode = platform::StdioMode::Pipe;
        platform::ChildProcess child = platform::ChildProcess::start(process);
        child.stdin_pipe()->write_all(input);
        platform::ChildOutput output = child.collect();
        if (output.exit_code != 0 || !output.err.empty()) {
            runner::panic("tamsa " + process.args.front() + " failed (exit " +
                          std::to_string(output.exit_code.value_or(-1)) + "): " + output.err);
        }
        return std::move(output.out);
    }

private:
    platform::TempDir m_dir;
};

// A running listener whose output a thread collects. Stopped and reaped when destroyed.
class Listener {
public:
    Listener(const Home& home, const std::string& agent) : m_home(home), m_agent(agent) {
        platform::ProcessLaunch launch =
            home.launch({"poll", agent, "listen", "--setup", "--pulse-interval", "10"});
        launch.stdin_mode = platform::StdioMode::Null;
        launch.stdout_mode = platform::StdioMode::Pipe;
        launch.stderr_mode = platform::StdioMode::Inherit;
        m_child = std::make_unique<platform::ChildProcess>(platform::ChildProcess::start(launch));
        m_reader = std::thread([this, out = m_child->take_stdout()] {
            char buffer[8192];
            for (;;) {
                std::size_t got = 0;
                try {
                    got = out->read(buffer, sizeof buffer);
                } catch (...) {
                }
                std::lock_guard lock(m_mutex);
                if (got == 0) {
                    m_ended = true;
                    m_changed.notify_all();
                    return;
                }
                m_out.append(buffer, got);
                m_changed.notify_all();
            }
        });
        // The mailbox exists once the session does.
        const tamsa::AgentPaths paths(home.data_home(), agent);
        const auto deadline = Clock::now() + patience;
        while (!tamsa::read_session_info(paths)) {
            if (Clock::now() > deadline) {
                runner::panic("the listener published no session");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener() {
        try {
            platform::ProcessLaunch stop = m_home.launch({"stop", m_agent});
            stop.stdout_mode = platform::StdioMode::Null;
            stop.stderr_mode = platform::StdioMode::Null;
            platform::ChildProcess::start(stop).wait();
            std::unique_lock lock(m_mutex);
            if (!m_changed.wait_for(lock, patience, [&] { return m_ended; })) {
                m_child->terminate();
            }
        } catch (...) {
            m_child->terminate();
        }
        m_reader.join();
        try {
            m_child->wait();
        } catch (...) {
        }
    }

    // Waits until the output holds `text` past `from`; returns where it ends.
    std::size_t wait_for(const std::string& text, std::size_t from) {
        std::unique_lock lock(m_mutex);
        std::size_t found = std::string::npos;
        m_changed.wait_for(lock, patience, [&] {
            found = m_out.find(text, from);
            return found != std::string::npos || m_ended;
        });
        if (found == std::string::npos) {
            runner::panic("the message never reached the listener");
        }
        return found + text.size();
    }

private:
    const Home& m_home;
    std::string m_agent;
    std::unique_ptr<platform::ChildProcess> m_child;
    std::thread m_reader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_out;
    bool m_ended = false;
};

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
    Home home;
    Listener listener(home, "bench");
    std::size_t read_to = 0;
    std::uint64_t sequence = 0;
    b.iter([&] {
        const std::string body = "BENCH_" + std::to_string(sequence++) + "_END\n";
        home.run({"send", "bench", "bencher"}, body);
        read_to = listener.wait_for(body, read_to);
    });
    return std::nullopt;
}

// hook-check for a session whose inbox holds `count` messages at each run.
void hook_check_on_inbox(runner::Bencher& b, int count) {
    Home home;
    const tamsa::AgentPaths paths(home.data_home(), "bench");
    tamsa::Mailbox(paths).create();
    tamsa::SessionInfo session;
    session.agent = "bench";
    session.session_id = tamsa::new_session_id();
    tamsa::publish_session_info(paths, session);
    const std::string payload = "{\"session_id\":\"" + session.session_id + "\"}";

    std::vector<std::pair<std::string, std::string>> messages;
    std::size_t expected_size = 0;
    for (int i = 0; i < count; ++i) {
        tamsa::Message message{"bencher", 1000u + static_cast<std::uint64_t>(i),
                               "BENCH_" + std::to_string(i) + "_END\n"};
        expected_size += tamsa::render_message(message).size();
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
            const std::string out = home.run({"hook-check"}, payload);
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
const runner::Marks starts_tool = runner::category(runner::TestCategory::Integration);

const runner::TestEntry entries[] = {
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
