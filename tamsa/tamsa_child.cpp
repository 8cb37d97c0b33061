/*
 * Runs the tamsa executable for tests and takes apart what it prints. ToolHome supplies the
 * temporary home and the environment, and starts either a run to the end or, through Listener, a
 * child that stays up. A reader thread collects the listener's output into a state shared under
 * one mutex, and the waiting methods sleep on its condition variable until the text they want is
 * there or the output ends. parse_output splits such output into messages by the byte counts in
 * their headers.
 */
#include "tamsa/tamsa_child.h"

#include "tamsa/bounded_read.h"
#include "tamsa/data_home.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"

#include "platform/file.h"
#include "tamsa/home_env.h"

#include <algorithm>
#include <stdexcept>

namespace tamsa::testing {

namespace fs = std::filesystem;

// m_data_home is built from m_dir, which is declared before it and so is initialized first.
ToolHome::ToolHome(std::string_view name)
    : m_dir(platform::TempDir::create(name)),
      m_data_home(platform::u8path(m_dir.path()) / ".vorn") {}

ToolHome ToolHome::with_data_home_length(std::size_t length) {
    ToolHome home;
    fs::path data_home = platform::u8path(home.home());
    // Folders of at most 100 characters each, well inside any filesystem's limit for one name.
    for (std::size_t size = home.home().size(); size < length;) {
        // The 1 is the separator before each folder. From a home of 40 characters to a length of
        // 250: 100 (size 141), 100 (size 242), then 7 (size 250).
        const std::size_t folder = std::min<std::size_t>(100, length - size - 1);
        // With one character left there is room for the separator but not for a name, so `folder`
        // comes to 0.
        if (folder == 0) {
            throw std::invalid_argument("no data home of " + std::to_string(length) +
                                        " characters fits there");
        }
        data_home /= std::string(folder, 'd');
        size += 1 + folder;
    }
    home.m_data_home = data_home;
    return home;
}

std::vector<std::pair<std::string, std::string>> ToolHome::env() const {
    std::vector<std::pair<std::string, std::string>> vars =
        tamsa::home_env(home(), platform::path_text(data_home()));
    vars.emplace_back("TAMSA_SESSION_ID", "");
    return vars;
}

// Starts nothing: the caller sets the standard streams, may add to the environment, and then
// starts the process.
platform::ProcessLaunch ToolHome::launch(std::vector<std::string> args) const {
    platform::ProcessLaunch child_launch;
    child_launch.program = TAMSA_EXE;
    child_launch.args = std::move(args);
    child_launch.env = env();
    return child_launch;
}

RunResult ToolHome::run(std::vector<std::string> args, std::string_view input,
                        std::vector<std::pair<std::string, std::string>> extra_env) const {
    platform::ProcessLaunch process = launch(std::move(args));
    // Appended after the home's own variables, so a name can occur twice. Tests that give
    // TAMSA_SESSION_ID or VORN_HOME count on the later entry winning.
    process.env.insert(process.env.end(), extra_env.begin(), extra_env.end());
    process.stdin_mode = platform::StdioMode::Pipe;
    process.stdout_mode = platform::StdioMode::Pipe;
    process.stderr_mode = platform::StdioMode::Pipe;
    platform::ChildProcess child = platform::ChildProcess::start(process);
    // A child that exits without reading its input (usage errors) closes the pipe early.
    try {
        child.stdin_pipe()->write_all(input);
    } catch (const std::system_error&) {
    }
    // A run that hangs is ended at the test's patience, and its result then tells no exit status.
    platform::ChildOutput output = child.collect_until(std::chrono::steady_clock::now() + patience);
    // The masked copy has to be made before output.out is moved into raw_out below.
    std::string masked = masked_marks(output.out);
    return RunResult{std::move(masked), std::move(output.err), output.exit_code,
                     std::move(output.out)};
}

std::string ToolHome::wait_for_session(const std::string& agent, std::string_view replaced) const {
    if (std::optional<SessionInfo> info =
            wait_for_session_info(AgentPaths(data_home(), agent), replaced)) {
        return info->session_id;
    }
    throw std::runtime_error(replaced.empty() ? "no info.json for agent " + agent
                                              : "no new session for agent " + agent);
}

// Only the agent and the id are set, the two fields that a record cannot do without. The mailbox
// comes first because the record is written into the folder it makes.
std::string publish_idle_session(const ToolHome& home, const std::string& agent) {
    AgentPaths paths(home.data_home(), agent);
    Mailbox(paths).create();
    SessionInfo session;
    session.agent = agent;
    session.session_id = new_session_id();
    publish_session_info(paths, session);
    return session.session_id;
}

// Members are initialized in the order of their declaration: the child starts, its standard error
// is taken, and the shared state is made. Only then does the body start the reader, which needs
// both the child and that state.
Listener::Listener(const ToolHome& home, const std::string& agent, std::vector<std::string> options)
    : m_child([&] {
          std::vector<std::string> args = {"poll", agent, "listen"};
          args.insert(args.end(), options.begin(), options.end());
          platform::ProcessLaunch launch = home.launch(std::move(args));
          launch.stdin_mode = platform::StdioMode::Null;
          launch.stdout_mode = platform::StdioMode::Pipe;
          launch.stderr_mode = platform::StdioMode::Pipe;
          return platform::ChildProcess::start(launch);
      }()),
      m_stderr(m_child.take_stderr()), m_shared(std::make_shared<Shared>()) {
    // The thread owns the output pipe and its own reference to the shared state, and never touches
    // the Listener itself.
    m_reader = std::thread([out = m_child.take_stdout(), shared = m_shared] {
        char buffer[4096];
        for (;;) {
            std::size_t got = 0;
            try {
                // Reads without the lock, since a read can block for as long as the listener is
                // silent and waiting tests need the mutex meanwhile. A failed read leaves `got` at
                // 0 and counts as the end of the output.
                got = out->read(buffer, sizeof buffer);
            } catch (...) {
            }
            // Taken before the lock, so that time spent waiting for a test to release the mutex
            // does not count as delay of the output.
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(shared->mutex);
            if (got == 0) {
                shared->ended = true;
                shared->changed.notify_all();
                return;
            }
            // Marks masked as the output comes (the length stays), so that tests compare it
            // with rendered(); a line cut between two reads is masked once it is whole.
            const std::size_t line = shared->out.rfind('\n');
            // Start of the last unfinished line, found before the new bytes are added. If the
            // output ends in "...\n--- message fr", masking starts again at those dashes, now with
            // the rest of the line behind them; whole lines before it are left alone.
            const std::size_t from = line == std::string::npos ? 0 : line + 1;
            shared->out.append(buffer, got);
            shared->out.replace(from, std::string::npos,
                                masked_marks(std::string_view(shared->out).substr(from)));
            // Each entry is larger than the one before, as `got` is above 0 here and masking keeps
            // the length. arrival_of relies on that order for its binary search.
            shared->arrivals.emplace_back(shared->out.size(), now);
            shared->changed.notify_all();
        }
    });
}

Listener::~Listener() {
    if (!m_exited) {
        // The child has to be gone before the join below: the reader returns only when the output
        // ends, and a running listener keeps it open. Exceptions are swallowed because one leaving
        // a destructor ends the program.
        try {
            m_child.terminate();
            m_child.wait();
        } catch (...) {
        }
    }
    m_reader.join();
}

std::string Listener::output() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->out;
}

bool Listener::wait_for_output(std::string_view text) const {
    return wait_for_text(text, 0).has_value();
}

// The returned offset lies just past the match: "abc" found at 10 gives 13. It can serve as the
// next `from`, to find a later occurrence, or as the argument of arrival_of.
std::optional<std::size_t> Listener::wait_for_text(std::string_view text, std::size_t from) const {
    std::optional<std::size_t> end;
    wait_for_output([&](const std::string& out) {
        if (const std::size_t found = out.find(text, from); found != std::string::npos) {
            end = found + text.size();
        }
        return end.has_value();
    });
    return end;
}

// `done` runs with the mutex held, so it has to work on the string it is given; a call to output()
// from inside it would lock the same mutex twice. `held` is kept apart from the wait's result
// because the wait also succeeds when the output merely ended.
bool Listener::wait_for_output(const std::function<bool(const std::string&)>& done) const {
    bool held = false;
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait_for(lock, patience, [&] {
        held = done(m_shared->out);
        return held || m_shared->ended;
    });
    return held;
}

std::chrono::steady_clock::time_point Listener::arrival_of(std::size_t end) const {
    std::lock_guard lock(m_shared->mutex);
    const auto& arrivals = m_shared->arrivals;
    // Finds the first read after which the output was at least `end` long. With lengths 100 and
    // 250 recorded, 100 gives the first read, 101 to 250 the second, and 251 throws.
    const auto it =
        std::lower_bound(arrivals.begin(), arrivals.end(), end,
                         [](const auto& arrival, std::size_t at) { return arrival.first < at; });
    if (it == arrivals.end()) {
        throw std::out_of_range("the listener's output has not reached offset " +
                                std::to_string(end));
    }
    return it->second;
}

std::optional<int> Listener::wait_for_exit() {
    // When this times out m_exited stays false, which leaves the killing to the destructor.
    if (!poll_until(patience, [&] { return m_child.has_ended(); })) {
        return std::nullopt;
    }
    m_exited = true;
    return m_child.wait();
}

void Listener::kill() {
    m_child.terminate();
    m_child.wait();
    m_exited = true;
    // The child is gone, but bytes it wrote may still be in the pipe. Once `ended` is set the
    // reader has stored them all, and output() no longer changes.
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait_for(lock, patience, [&] { return m_shared->ended; });
}

std::string Listener::error_output() {
    return m_stderr ? m_stderr->read_all() : std::string();
}

// Walks the text frame by frame, with `at` at the start of a header each time round. A body is
// taken by the size its header gives and never searched for a closing line, so text in a body that
// looks like framing stays body.
ParsedOutput parse_output(std::string_view text) {
    constexpr std::string_view intro = "--- message from ";
    ParsedOutput parsed;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::string_view rest = text.substr(at);
        const std::size_t line_end = rest.find('\n');
        if (line_end == std::string_view::npos) {
            // A header cut short still has to start like one.
            parsed.malformed = !intro.starts_with(rest.substr(0, intro.size()));
            parsed.cut = std::string(rest);
            return parsed;
        }
        std::string_view header = rest.substr(0, line_end);
        // "... (N bytes) mark M ---": the mark, then the header as it was without one.
        constexpr std::size_t mark_size = 16;
        constexpr std::string_view mark_intro = ") mark ";
        // The length is checked first because the subtraction below would wrap round on a shorter
        // header: 7 characters of ") mark ", 16 of the mark and 4 of " ---" make 27.
        if (header.size() < mark_intro.size() + mark_size + 4 || !header.ends_with(" ---") ||
            header.substr(header.size() - 4 - mark_size - mark_intro.size(), mark_intro.size()) !=
                mark_intro) {
            parsed.malformed = true;
            return parsed;
        }
        const std::string mark(header.substr(header.size() - 4 - mark_size, mark_size));
        // The 1 keeps the closing bracket, which leaves for example "--- message from alice (5
        // bytes)".
        header = header.substr(0, header.size() - 4 - mark_size - mark_intro.size() + 1);
        const std::size_t open = header.rfind(" (");
        if (!header.starts_with(intro) || open == std::string_view::npos || open < intro.size() ||
            !header.ends_with(")")) {
            parsed.malformed = true;
            return parsed;
        }
        // Skips the " (" and drops the final ")", which leaves "5 bytes".
        const std::string_view size_text =
            header.substr(open + 2, header.size() - 1 - (open + 2)); // "N byte" or "N bytes"
        std::size_t size = 0;
        std::size_t digits = 0;
        while (digits < size_text.size() && size_text[digits] >= '0' && size_text[digits] <= '9') {
            size = size * 10 + static_cast<std::size_t>(size_text[digits] - '0');
            ++digits;
        }
        const std::string_view unit = size_text.substr(digits);
        // The unit has to agree with the number: "1 byte" but "0 bytes" and "2 bytes". "1 bytes"
        // is malformed.
        if (digits == 0 || unit != (size == 1 ? " byte" : " bytes")) {
            parsed.malformed = true;
            return parsed;
        }
        const std::string_view body = rest.substr(line_end + 1);
        // The tool ends a body on a line feed of its own when the body has none, and does not
        // count it in the size. An empty body gets none. If the body is not all there this is
        // false, and the text is handled as cut short below.
        const bool line_feed_added = size > 0 && body.size() >= size && body[size - 1] != '\n';
        const std::string closing = "--- end of message " + mark + " ---\n";
        // For the body "hello": 5 bytes, 1 added line feed and a closing line of 40 make 46.
        const std::size_t framed = size + (line_feed_added ? 1 : 0) + closing.size();
        if (body.size() < framed) {
            // Cut short, or not the framing: what there is must agree with it.
            const std::string_view there = body.substr(std::min(body.size(), size));
            // What has to follow the body. A text that breaks off inside the body leaves `there`
            // empty, which agrees with anything and so counts as cut; "--- en" after it agrees
            // too, while "xyz" makes it malformed.
            const std::string due = (line_feed_added ? "\n" : "") + closing;
            parsed.malformed =
                !due.starts_with(there.substr(0, std::min(there.size(), due.size())));
            if (!parsed.malformed) {
                parsed.cut = std::string(rest);
            }
            return parsed;
        }
        if ((line_feed_added && body[size] != '\n') ||
            body.substr(size + (line_feed_added ? 1 : 0), closing.size()) != closing) {
            parsed.malformed = true;
            return parsed;
        }
        parsed.messages.push_back({std::string(header.substr(intro.size(), open - intro.size())),
                                   std::string(body.substr(0, size)), mark});
        // Header, its line feed and the frame: `at` now stands at the next header or at the end of
        // the text.
        at += line_end + 1 + framed;
    }
    return parsed;
}

// The search goes on behind each match, so "aa" occurs twice in "aaaa". `needle` must not be
// empty, as its length is what moves the search forward.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

} // namespace tamsa::testing
