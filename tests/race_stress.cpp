// race_stress: the race of stream and hook, round after round, with the two channels made to
// contend for the same message, and a count of where each round's token arrived.
//
//   race_stress [--rounds N] [--seed S] [--tool PATH]
//
// Left alone, the listener claims a message about a millisecond after `send` and `hook-check`
// never sees it, so the race would never be run. Each round therefore holds the listener back:
//
//   1. a fresh isolated home and agent; start the listener (the stream child) with readers of its
//      two outputs, and wait for its info.json;
//   2. suspend the listener, send the race token, and check that `send` exited 0;
//   3. contend (3 rounds in 4): start `hook-check` and let the listener go at a random moment
//      inside the hook's run; or stalled (1 in 4): run `hook-check` to its end while the listener
//      is held, then file `stop` and only then let the listener go, so that it may not deliver
//      what the hook left behind;
//   4. give the listener a moment to show a second copy, then `stop` the listener and wait for it
//      to end by itself;
//   5. count the token in the listener's output and in the hook's.
//
// The moment of letting go is aimed at where the two channels cross over: an estimate that moves
// later after each round the listener won and earlier after each the hook won, so that both win
// about half the contended rounds on any machine. The seed picks each round's kind and its offset
// around that estimate; replaying a seed replays those choices, while the timing is the machine's.
//
// A round counts as stream or hook when the token came out exactly once there, as both when it
// came out more than once (in both channels, or twice in one), as neither when it never did. It
// has a tool fault when `send` or `hook-check` exits with anything but 0, or the listener ends
// before `stop`, does not end within 12 s after it, or ends with anything but 0. Each round that
// is not exactly once or has a fault prints one line; the last line sums up, and the exit status
// is 0 when no round failed, 1 when one did and 2 for an unusable command line or an error that
// stopped the run.
#include "tests/race_steps.h"
#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "platform/temp_dir.h"
#include "platform/utf8.h"
#include "runner/core/bench_summary.h"
#include "runner/core/panic.h"
#include "runner/core/quoted.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;
using namespace std::chrono_literals;

constexpr int exit_clean = 0;
constexpr int exit_failed = 1;
constexpr int exit_error = 2;

constexpr std::uint64_t default_rounds = 200;
constexpr std::uint64_t max_rounds = 1'000'000;
constexpr auto startup_deadline = 20s;
constexpr auto stop_deadline = 12s;
constexpr auto exit_check_period = 5ms;
// How long a listener gets after the hook's run to print a second copy: a quarter of a usual
// hook-check, and at least this.
constexpr Millis min_grace{20.0};
// Lines of each output shown for a failed round, and characters of each line.
constexpr std::size_t shown_lines = 4;
constexpr std::size_t shown_line_length = 160;

constexpr std::string_view usage = "usage: race_stress [--rounds N] [--seed S] [--tool PATH]\n";

struct Options {
    std::uint64_t rounds = default_rounds;
    std::optional<std::uint64_t> seed;
    std::string tool{race::tool_path()};
};

// A whole decimal number without sign, or nothing.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The options, or the reason why the command line is not usable.
std::variant<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name != "--rounds" && name != "--seed" && name != "--tool")
            return "unknown argument '" + name + "'";
        if (i + 1 == args.size())
            return name + " needs a value";
        const std::string& value = args[++i];
        if (name == "--rounds") {
            const std::optional<std::uint64_t> rounds = parse_number(value);
            if (!rounds || *rounds == 0 || *rounds > max_rounds)
                return "--rounds takes a whole number from 1 to " + std::to_string(max_rounds) +
                       ", not '" + value + "'";
            options.rounds = *rounds;
        } else if (name == "--seed") {
            options.seed = parse_number(value);
            if (!options.seed)
                return "--seed takes a whole number from 0 to " + std::to_string(UINT64_MAX) +
                       ", not '" + value + "'";
        } else {
            if (value.empty())
                return "--tool needs a path";
            options.tool = value;
        }
    }
    return options;
}

// The tool as an absolute path; throws when there is no file to start.
std::string absolute_tool(const std::string& path) {
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("cannot use the tool " + path + ": " + why);
    };
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(platform::u8path(path), error);
    if (error)
        throw fail(error.message());
    const std::string text = platform::path_text(absolute);
    platform::FileType type;
    try {
        type = platform::file_type(text);
    } catch (const std::system_error& status_error) {
        throw fail(status_error.code().message());
    }
    if (type == platform::FileType::NotFound)
        throw fail("no such file");
    if (type != platform::FileType::File)
        throw fail("not a file");
    return text;
}

std::uint64_t random_seed() {
    std::random_device device;
    const auto now = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    return ((static_cast<std::uint64_t>(device()) << 32) ^ device()) ^ now;
}

// A number in [0, 1) from the generator's top 53 bits: the same on every standard library.
double unit_interval(std::mt19937_64& random) {
    return static_cast<double>(random() >> 11) * 0x1.0p-53;
}

void print(std::string_view text) {
    platform::write_std(platform::StdStream::Out, text);
}

void print_error(std::string_view text) {
    try {
        platform::write_std(platform::StdStream::Err, "race_stress: " + std::string(text) + "\n");
    } catch (...) {
    }
}

// What the round learnt about timing, carried into the next: how long `hook-check` runs and the
// offset into its run at which letting the listener go makes the two channels cross over.
class Aim {
public:
    double hook_ms() const {
        if (m_hook_ms.empty())
            return 0;
        std::vector<double> sorted(m_hook_ms.begin(), m_hook_ms.end());
        std::sort(sorted.begin(), sorted.end());
        return runner::percentile(sorted, 50);
    }

    void record_hook(double ms) {
        m_hook_ms.push_back(ms);
        if (m_hook_ms.size() > 21)
            m_hook_ms.pop_front();
    }

    // The offset at which to let the listener go, for a fraction from [0, 1): spread from a quarter
    // to one and three quarters of the crossover estimate, and kept inside the hook's usual run.
    // Before any hook has run, the send just measured stands in for its length.
    double offset_ms(double fraction, double send_ms) {
        const double hook = m_hook_ms.empty() ? send_ms : hook_ms();
        if (m_crossover_ms <= 0)
            m_crossover_ms = hook / 2;
        m_crossover_ms = std::clamp(m_crossover_ms, 0.05, std::max(0.1, hook * 1.2));
        return std::min(m_crossover_ms * (0.25 + 1.5 * fraction), hook * 1.5);
    }

    void learn(bool stream_won) {
        m_crossover_ms = stream_won ? m_crossover_ms * step : m_crossover_ms / step;
    }

private:
    static constexpr double step = 1.2;
    std::deque<double> m_hook_ms;
    double m_crossover_ms = 0;
};

enum class Kind { Contend, Stalled };

// The listener with readers of both its outputs. However the round ends, the listener is let go,
// ended and reaped and the readers joined before the isolated home goes.
class StreamChild {
public:
    explicit StreamChild(platform::ChildProcess child) : m_child(std::move(child)) {
        std::shared_ptr<platform::ReadPipe> out = m_child.take_stdout();
        std::shared_ptr<platform::ReadPipe> err = m_child.take_stderr();
        if (!out || !err)
            throw std::runtime_error("the listener's outputs are not pipes");
        m_out_reader = std::thread([out, buffer = m_out] { race::read_stream(*out, *buffer); });
        m_err_reader = std::thread([err, buffer = m_err] { race::read_stream(*err, *buffer); });
    }
    StreamChild(const StreamChild&) = delete;
    StreamChild& operator=(const StreamChild&) = delete;
    ~StreamChild() {
        try {
            end();
        } catch (...) {
        }
    }

    platform::ChildProcess& process() { return m_child; }

    // Terminates the listener if it still runs, reaps it and joins the readers.
    std::optional<int> end() {
        if (!m_ended) {
            m_child.resume();
            m_child.terminate();
            m_status = m_child.wait();
            m_ended = true;
        }
        if (m_out_reader.joinable())
            m_out_reader.join();
        if (m_err_reader.joinable())
            m_err_reader.join();
        return m_status;
    }

    // Waits up to `deadline` for the listener to end by itself; answers whether it did.
    bool wait_for_end(Clock::duration deadline) {
        const auto until = Clock::now() + deadline;
        while (!m_child.has_ended()) {
            if (Clock::now() >= until)
                return false;
            std::this_thread::sleep_for(exit_check_period);
        }
        m_status = m_child.wait();
        m_ended = true;
        return true;
    }

    std::string out() { return m_out->copy(); }
    std::string err() { return m_err->copy(); }

private:
    platform::ChildProcess m_child;
    std::shared_ptr<race::StreamBuffer> m_out = std::make_shared<race::StreamBuffer>();
    std::shared_ptr<race::StreamBuffer> m_err = std::make_shared<race::StreamBuffer>();
    std::thread m_out_reader;
    std::thread m_err_reader;
    std::optional<int> m_status;
    bool m_ended = false;
};

// An exit status as shown: the code, "signal N" for a POSIX child ended by a signal, "-" for a
// launch that did not happen.
struct Status {
    bool ran = false;
    std::optional<int> code;
    std::optional<int> signal;

    static Status of(const platform::ChildProcess& child, std::optional<int> code) {
        return {true, code, child.end_signal()};
    }

    std::string text() const {
        if (!ran)
            return "-";
        if (code)
            return std::to_string(*code);
        return signal ? "signal " + std::to_string(*signal) : "none";
    }
};

struct Round {
    Kind kind = Kind::Contend;
    double offset_ms = 0; // contend: when the listener was let go, into the hook's run
    std::size_t stream = 0;
    std::size_t hook = 0;
    Status send;
    Status hook_check;
    Status stop;
    Status listener;
    std::vector<std::string> faults;
    std::string stream_out;
    std::string listener_err;
    std::string hook_out;
    std::string hook_err;
    std::string send_err;

    bool exactly_once() const { return stream + hook == 1; }
    bool failed() const { return !exactly_once() || !faults.empty(); }
};

// A hook-check started and fed, whose output is collected later.
struct RunningHook {
    platform::ChildProcess child;
    Clock::time_point started;
};

RunningHook start_hook_check(const std::string& home, const std::string& session_id) {
    RunningHook hook{platform::ChildProcess::start(race::hook_check_launch(home, session_id)),
                     Clock::now()};
    try {
        hook.child.stdin_pipe()->write_all(race::hook_check_payload(session_id));
    } catch (const std::system_error&) {
        // A hook-check that ended without reading its input shows in its status and output.
    }
    hook.child.take_stdin().reset();
    return hook;
}

void finish_hook_check(RunningHook& hook, Round& round, Aim& aim) {
    const platform::ChildOutput output = hook.child.collect();
    aim.record_hook(Millis(Clock::now() - hook.started).count());
    round.hook_check = Status::of(hook.child, output.exit_code);
    round.hook_out = platform::utf8::lossy(output.out);
    round.hook_err = platform::utf8::lossy(output.err);
    if (output.exit_code != 0)
        round.faults.push_back("hook-check exited " + round.hook_check.text());
}

// A `stop` for the agent, collected later.
platform::ChildProcess start_stop(const std::string& home, const std::string& agent) {
    return platform::ChildProcess::start(
        race::tool_launch(home, {"stop", agent}, platform::StdioMode::Null));
}

void finish_stop(platform::ChildProcess& stop, Round& round) {
    const std::optional<int> code = stop.collect().exit_code;
    round.stop = Status::of(stop, code);
}

// The session id once the listener has written info.json, or nothing when it ended first or
// took too long (recorded as a fault).
std::optional<std::string> wait_for_session(StreamChild& listener, const std::string& info_path,
                                            Round& round) {
    const auto deadline = Clock::now() + startup_deadline;
    for (;;) {
        try {
            return race::read_session_id(info_path);
        } catch (const runner::Panic&) {
            // Not there yet, or half written.
        }
        if (listener.process().has_ended()) {
            round.faults.push_back("the listener ended before writing info.json");
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            round.faults.push_back("no info.json 20 s after the listener started");
            return std::nullopt;
        }
        std::this_thread::sleep_for(1ms);
    }
}

Round run_round(Kind kind, double fraction, Aim& aim) {
    Round round;
    round.kind = kind;
    const platform::TempDir home = race::make_isolated_home();
    const std::string agent = race::unique_name("race_stress");
    StreamChild listener(race::launch_tool(
        home.path(), {"poll", agent, "listen", "--setup", "--pulse-interval", "10"}, {}));

    const std::optional<std::string> session_id =
        wait_for_session(listener, race::info_json_path(home.path(), agent), round);
    if (session_id) {
        const std::string token = "RACE_TOKEN_" + race::unique_name("body");
        listener.process().suspend();
        const auto send_start = Clock::now();
        const race::SendResult sent = race::send_message(home.path(), agent, token + "\n");
        const double send_ms = Millis(Clock::now() - send_start).count();
        round.send = {true, sent.exit_code, std::nullopt};
        round.send_err = sent.err;
        if (sent.exit_code != 0)
            round.faults.push_back("send exited " + round.send.text());

        bool stopped = false;
        if (kind == Kind::Contend) {
            round.offset_ms = aim.offset_ms(fraction, send_ms);
            RunningHook hook = start_hook_check(home.path(), *session_id);
            std::this_thread::sleep_until(hook.started + Millis(round.offset_ms));
            listener.process().resume();
            finish_hook_check(hook, round, aim);
        } else {
            RunningHook hook = start_hook_check(home.path(), *session_id);
            finish_hook_check(hook, round, aim);
            if (!listener.process().has_ended()) {
                platform::ChildProcess stop = start_stop(home.path(), agent);
                // About as long as a hook-check takes: time enough for `stop` to file its request.
                std::this_thread::sleep_for(Millis(std::max(aim.hook_ms(), min_grace.count())));
                listener.process().resume();
                finish_stop(stop, round);
                stopped = true;
            }
        }
        listener.process().resume();

        if (!stopped) {
            std::this_thread::sleep_for(Millis(std::max(aim.hook_ms() / 4, min_grace.count())));
            if (!listener.process().has_ended()) {
                platform::ChildProcess stop = start_stop(home.path(), agent);
                finish_stop(stop, round);
                stopped = true;
            }
        }
        const bool ended_by_itself = stopped && listener.wait_for_end(stop_deadline);
        round.listener = Status::of(listener.process(), listener.end());
        if (!stopped)
            round.faults.push_back("the listener ended before stop, exit status " +
                                   round.listener.text());
        else if (!ended_by_itself)
            round.faults.push_back("the listener still ran 12 s after stop");
        else if (round.listener.code != 0)
            round.faults.push_back("the listener exited " + round.listener.text() + " after stop");

        round.stream_out = listener.out();
        round.stream = race::count_occurrences(round.stream_out, token);
        round.hook = race::count_occurrences(round.hook_out, token);
        if (kind == Kind::Contend && round.exactly_once() && round.faults.empty())
            aim.learn(round.stream == 1);
    } else {
        round.listener = Status::of(listener.process(), listener.end());
        round.stream_out = listener.out();
    }
    round.listener_err = listener.err();
    return round;
}

// Up to shown_lines lines of the text, each quoted and cut to shown_line_length characters.
std::string excerpt(const std::string& text) {
    std::string shown = "[";
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (lines == shown_lines) {
            shown += ", ...";
            break;
        }
        std::string line = text.substr(start, end - start);
        if (line.size() > shown_line_length)
            line = platform::utf8::lossy(line.substr(0, shown_line_length)) + "...";
        shown += (lines == 0 ? "" : ", ") + runner::quoted(line);
        ++lines;
        start = end + 1;
    }
    return shown + "]";
}

std::string describe(std::uint64_t number, const Round& round) {
    std::string line = "round " + std::to_string(number) + " failed (";
    if (round.kind == Kind::Contend) {
        char offset[32];
        std::snprintf(offset, sizeof offset, "%.2f", round.offset_ms);
        line += "contend: listener let go " + std::string(offset) + " ms into hook-check";
    } else {
        line += "stalled: hook-check ran while the listener was held";
    }
    line += "): stream " + std::to_string(round.stream) + ", hook " + std::to_string(round.hook);
    line += "; tool faults: ";
    if (round.faults.empty()) {
        line += "none";
    } else {
        for (std::size_t i = 0; i < round.faults.size(); ++i)
            line += (i == 0 ? "" : ", ") + round.faults[i];
    }
    line += "; exit statuses: send " + round.send.text() + ", hook-check " +
            round.hook_check.text() + ", stop " + round.stop.text() + ", listener " +
            round.listener.text();
    line += "; listener stdout " + excerpt(round.stream_out) + ", stderr " +
            excerpt(round.listener_err);
    line +=
        "; hook-check stdout " + excerpt(round.hook_out) + ", stderr " + excerpt(round.hook_err);
    if (!round.send_err.empty())
        line += "; send stderr " + excerpt(round.send_err);
    return line + "\n";
}

struct Tally {
    std::uint64_t rounds = 0;
    std::uint64_t stream = 0;
    std::uint64_t hook = 0;
    std::uint64_t both = 0;
    std::uint64_t neither = 0;
    std::uint64_t faults = 0;

    void add(const Round& round) {
        ++rounds;
        if (!round.send.ran) {
            // Cut short before anything was sent: only the fault counts.
        } else if (round.stream + round.hook == 0) {
            ++neither;
        } else if (round.stream + round.hook > 1) {
            ++both;
        } else if (round.stream == 1) {
            ++stream;
        } else {
            ++hook;
        }
        if (!round.faults.empty())
            ++faults;
    }

    std::string counts() const {
        return "stream " + std::to_string(stream) + ", hook " + std::to_string(hook) + ", both " +
               std::to_string(both) + ", neither " + std::to_string(neither) + ", tool faults " +
               std::to_string(faults);
    }
};

// The progress line on a terminal, rewritten in place after each round.
class Progress {
public:
    Progress() : m_shown(platform::is_console(platform::StdStream::Out)) {}

    void update(const Tally& tally, std::uint64_t total) {
        if (!m_shown)
            return;
        std::string line = "\rround " + std::to_string(tally.rounds) + " of " +
                           std::to_string(total) + ": " + tally.counts();
        const std::size_t width = line.size();
        line.append(m_width > width ? m_width - width : 0, ' ');
        m_width = width;
        print(line);
    }

    void clear() {
        if (!m_shown || m_width == 0)
            return;
        print("\r" + std::string(m_width, ' ') + "\r");
        m_width = 0;
    }

private:
    bool m_shown;
    std::size_t m_width = 0;
};

int run(const Options& options, const std::string& tool) {
    race::set_tool_path(tool);
    const std::uint64_t seed = options.seed ? *options.seed : random_seed();
    std::mt19937_64 random(seed);
    print("race_stress: " + std::to_string(options.rounds) + " rounds against " + tool + "; seed " +
          std::to_string(seed) + "\n");

    Aim aim;
    Tally tally;
    Progress progress;
    for (std::uint64_t number = 1; number <= options.rounds; ++number) {
        const Kind kind = random() % 4 == 0 ? Kind::Stalled : Kind::Contend;
        const double fraction = unit_interval(random);
        const Round round = run_round(kind, fraction, aim);
        tally.add(round);
        if (round.failed()) {
            progress.clear();
            print(describe(number, round));
        }
        progress.update(tally, options.rounds);
    }
    progress.clear();
    print("rounds " + std::to_string(tally.rounds) + ": " + tally.counts() + "; seed " +
          std::to_string(seed) + "\n");
    return tally.both == 0 && tally.neither == 0 && tally.faults == 0 ? exit_clean : exit_failed;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args = platform::process_arguments(argc, argv);
        if (!args.empty())
            args.erase(args.begin());
        std::variant<Options, std::string> parsed = parse_options(args);
        if (const std::string* error = std::get_if<std::string>(&parsed)) {
            print_error(*error);
            platform::write_std(platform::StdStream::Err, usage);
            return exit_error;
        }
        const Options& options = std::get<Options>(parsed);
        const std::string tool = absolute_tool(options.tool);
        // The launcher's failures are reported here, once, instead of as a test's failure report.
        runner::set_report_hook([](const runner::PanicInfo&) {});
        // A tool that ends without reading its input makes the write fail instead of ending us.
        const platform::BrokenPipeGuard pipe_guard;
        return run(options, tool);
    } catch (const runner::Panic& failure) {
        const std::string* text = failure.payload().text();
        print_error(text ? *text : "the run failed");
    } catch (const std::exception& error) {
        print_error(error.what());
    }
    return exit_error;
}
