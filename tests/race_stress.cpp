// race_stress: round after round, a short history of messages between senders, a listener and
// hook-checks, with kills, holds and stops, checked as a whole at the round's end.
//
//   race_stress [--rounds N] [--jobs N] [--seed S] [--round K [--repeat N]] [--stop-on-failure]
//               [--tool PATH]
//
// Each round draws its schedule from the seed and its number alone (stress_schedule.h): how many
// messages, from which senders, of what length and bytes, and the steps that send them, hold
// and let go the listener, run hook-checks, kill the listener or a hook-check and stop the
// listener; the round runs it in an isolated home of its own and records what every launch
// printed and how it ended (stress_round.h). The check (stress_history.h) wants every message
// that `send` acknowledged to have come out exactly once over all listeners and hook-checks of
// the round, byte for byte as sent, each sender's in the order sent, nothing left in the mailbox,
// and every launch to have ended as it should with nothing on standard error. A failed round
// prints what went wrong and the command that runs it alone again; the last line sums the
// messages up. --jobs runs that many rounds at once, each in its own home; a round's schedule and
// verdict do not depend on how many run beside it. The exit status is 0 when no round failed, 1
// when one did and 2 for an unusable command line or an error that stopped the run.
#include "tests/stress_history.h"
#include "tests/stress_round.h"
#include "tests/stress_schedule.h"
#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/stdio.h"
#include "platform/system.h"
#include "runner/core/panic.h"
#include "runner/core/quoted.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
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

constexpr int exit_clean = 0;
constexpr int exit_failed = 1;
constexpr int exit_error = 2;

constexpr std::uint64_t default_rounds = 200;
constexpr std::uint64_t max_rounds = 1'000'000;
constexpr std::uint64_t max_jobs = 64;

constexpr std::string_view usage =
    "usage: race_stress [--rounds N] [--jobs N] [--seed S] [--round K [--repeat N]] "
    "[--stop-on-failure] [--tool PATH]\n";

constexpr std::string_view help_text =
    "race_stress: histories of messages between senders, a listener and hook-checks of the tool,\n"
    "with kills, holds and stops, each checked for every message delivered exactly once, whole,\n"
    "in each sender's order, and nothing left behind.\n"
    "\n"
    "  --rounds N         run N rounds (default 200, at most 1000000)\n"
    "  --jobs N           run N rounds at once, each in its own home (default: two thirds\n"
    "                     of the processors, at most 10; at most 64)\n"
    "  --seed S           draw the schedules from seed S (default: a random seed)\n"
    "  --round K          run round K of the seed alone (needs --seed)\n"
    "  --repeat N         with --round: run it up to N times, until it fails\n"
    "  --stop-on-failure  end the run after the first failed round\n"
    "  --tool PATH        the tamsa to check (default: the one built beside race_stress)\n"
    "  --help             print this help\n"
    "\n"
    "Exit status: 0 when every round passed, 1 when one failed, 2 for a bad command line or an\n"
    "error that stopped the run. The schedule of a round is the same for the same seed and round;\n"
    "its timing is the machine's, so a failed round may need a few repeats to fail again.\n";

struct Options {
    std::uint64_t rounds = default_rounds;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> round;
    std::optional<std::uint64_t> repeat;
    std::optional<std::uint64_t> jobs;
    bool stop_on_failure = false;
    bool help = false;
    std::optional<std::string> tool;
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
    bool rounds_given = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& name = args[i];
        if (name == "--help") {
            options.help = true;
            continue;
        }
        if (name == "--stop-on-failure") {
            options.stop_on_failure = true;
            continue;
        }
        if (name != "--rounds" && name != "--seed" && name != "--tool" && name != "--round" &&
            name != "--repeat" && name != "--jobs")
            return "unknown argument '" + name + "'";
        if (i + 1 == args.size())
            return name + " needs a value";
        const std::string& value = args[++i];
        const auto bounded = [&](std::uint64_t low,
                                 std::uint64_t high) -> std::variant<std::uint64_t, std::string> {
            const std::optional<std::uint64_t> number = parse_number(value);
            if (!number || *number < low || *number > high)
                return name + " takes a whole number from " + std::to_string(low) + " to " +
                       std::to_string(high) + ", not '" + value + "'";
            return *number;
        };
        std::variant<std::uint64_t, std::string> number;
        if (name == "--tool") {
            if (value.empty())
                return "--tool needs a path";
            options.tool = value;
            continue;
        }
        number = name == "--seed"   ? bounded(0, UINT64_MAX)
                 : name == "--jobs" ? bounded(1, max_jobs)
                                    : bounded(1, max_rounds);
        if (const std::string* error = std::get_if<std::string>(&number))
            return *error;
        const std::uint64_t n = std::get<std::uint64_t>(number);
        if (name == "--rounds") {
            options.rounds = n;
            rounds_given = true;
        } else if (name == "--seed") {
            options.seed = n;
        } else if (name == "--round") {
            options.round = n;
        } else if (name == "--jobs") {
            options.jobs = n;
        } else {
            options.repeat = n;
        }
    }
    if (options.help)
        return options;
    if (options.round && !options.seed)
        return "--round needs --seed: a round's schedule is drawn from both";
    if (options.round && rounds_given)
        return "--round runs one round: it takes no --rounds";
    if (options.repeat && !options.round)
        return "--repeat needs --round";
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

void print(std::string_view text) {
    platform::write_std(platform::StdStream::Out, text);
}

void print_error(std::string_view text) {
    try {
        platform::write_std(platform::StdStream::Err, "race_stress: " + std::string(text) + "\n");
    } catch (...) {
    }
}

// The progress line on a terminal, rewritten in place after each round.
class Progress {
public:
    Progress() : m_shown(platform::is_console(platform::StdStream::Out)) {}

    void update(std::uint64_t done, std::uint64_t total, const stress::Counts& counts) {
        if (!m_shown)
            return;
        std::string line = "\rround " + std::to_string(done) + " of " + std::to_string(total) +
                           ": " + counts.text();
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

std::string replay_command(const Options& options, std::uint64_t seed, std::uint64_t round) {
    std::string command = "race_stress --seed " + std::to_string(seed) + " --round " +
                          std::to_string(round) + " --repeat 20";
    if (options.tool)
        command += " --tool " + *options.tool;
    return command;
}

// Rounds at once when --jobs does not say: two thirds of the processors, at most 10. A round
// keeps a processor busy for about half its time (its moments are waits on the schedule and on
// the tool's processes), so two thirds of them keep the machine busy without starving the
// listener that races the hook-checks; beyond 10 the rounds per second stop growing on 15
// processors while the hook-checks take the contended messages from the stream (README).
std::uint64_t default_jobs() {
    const std::uint64_t processors = std::thread::hardware_concurrency();
    return std::clamp<std::uint64_t>((processors * 2 + 2) / 3, 1, 10);
}

// What the rounds running at once share: the unit, the sums, the output and who runs next.
class Rounds {
public:
    Rounds(const Options& options, std::uint64_t seed, std::vector<std::uint64_t> numbers,
           double unit_ms)
        : m_options(options), m_seed(seed), m_numbers(std::move(numbers)), m_unit(unit_ms) {}

    // Runs every round on `jobs` threads; the first error that stopped a round stops the run and
    // is thrown here once every thread has ended.
    void run(std::uint64_t jobs) {
        std::vector<std::thread> threads;
        for (std::uint64_t i = 0; i < std::min<std::uint64_t>(jobs, m_numbers.size()); ++i)
            threads.emplace_back([this] { work(); });
        for (std::thread& thread : threads)
            thread.join();
        m_progress.clear();
        if (m_error)
            std::rethrow_exception(m_error);
    }

    const stress::Counts& total() const { return m_total; }
    std::uint64_t done() const { return m_done; }

private:
    void work() {
        for (;;) {
            const std::size_t next = m_next++;
            if (next >= m_numbers.size() || m_stop)
                return;
            try {
                one_round(m_numbers[next]);
            } catch (...) {
                const std::lock_guard lock(m_mutex);
                if (!m_error)
                    m_error = std::current_exception();
                m_stop = true;
                return;
            }
        }
    }

    void one_round(std::uint64_t number) {
        const stress::Schedule schedule = stress::make_schedule(m_seed, number);
        double unit_ms = 0;
        double contend_scale = 1.0;
        {
            const std::lock_guard lock(m_mutex);
            unit_ms = m_unit.ms();
            contend_scale = m_contend.scale();
        }
        const stress::History history = stress::run_round(schedule, unit_ms, contend_scale);
        const stress::Verdict verdict = stress::check(schedule, history);
        std::string report;
        if (verdict.failed())
            report = "round " + std::to_string(number) + " failed: " + verdict.counts.text() +
                     "\n" + stress::describe_failure(schedule, history, verdict) +
                     "  replay: " + replay_command(m_options, m_seed, number) + "\n";
        const std::lock_guard lock(m_mutex);
        m_unit.learn(history);
        m_total.add(verdict.counts);
        m_contend.learn(m_total);
        ++m_done;
        if (verdict.failed()) {
            m_progress.clear();
            print(report);
            if (m_options.stop_on_failure || m_options.round)
                m_stop = true;
        }
        m_progress.update(m_done, m_numbers.size(), m_total);
    }

    const Options& m_options;
    const std::uint64_t m_seed;
    const std::vector<std::uint64_t> m_numbers;
    std::atomic<std::size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    stress::Unit m_unit;
    stress::ContendScale m_contend;
    stress::Counts m_total;
    std::uint64_t m_done = 0;
    Progress m_progress;
    std::exception_ptr m_error;
};

int run(const Options& options, const std::string& tool) {
    race::set_tool_path(tool);
    const std::uint64_t seed = options.seed ? *options.seed : random_seed();
    const double unit_ms = stress::measure_unit_ms();
    std::vector<std::uint64_t> numbers;
    if (options.round) {
        numbers.assign(options.repeat.value_or(1), *options.round);
    } else {
        for (std::uint64_t number = 1; number <= options.rounds; ++number)
            numbers.push_back(number);
    }
    // A replay repeats its round one run after another unless told otherwise, as it always has.
    const std::uint64_t jobs = options.jobs.value_or(options.round ? 1 : default_jobs());
    char unit_text[32];
    std::snprintf(unit_text, sizeof unit_text, "%.2f", unit_ms);
    print("race_stress: " +
          (options.round
               ? "round " + std::to_string(*options.round) +
                     (numbers.size() > 1 ? " up to " + std::to_string(numbers.size()) + " times"
                                         : std::string())
               : std::to_string(numbers.size()) + " rounds") +
          " against " + tool + "; seed " + std::to_string(seed) + "; unit " + unit_text +
          " ms (median hook-check); jobs " + std::to_string(jobs) + "\n");

    Rounds rounds(options, seed, std::move(numbers), unit_ms);
    rounds.run(jobs);
    const stress::Counts& total = rounds.total();
    print("contended messages " + std::to_string(total.contended) + ": stream " +
          std::to_string(total.contended_stream) + ", hook " +
          std::to_string(total.contended_hook) + "\n");
    print("rounds " + std::to_string(rounds.done()) + ", " + total.text() + "; seed " +
          std::to_string(seed) + "\n");
    return total.clean() ? exit_clean : exit_failed;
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
        if (options.help) {
            platform::write_std(platform::StdStream::Out, help_text);
            return exit_clean;
        }
        const std::string tool =
            absolute_tool(options.tool.value_or(std::string(race::tool_path())));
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
