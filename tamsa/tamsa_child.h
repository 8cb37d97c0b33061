#pragma once

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "tamsa/test_support.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// Runs the built tamsa as a user would, against a home of its own in a temporary directory:
// HOME, USERPROFILE and VORN_HOME point there, so no test or benchmark touches the real home. The
// build's TAMSA_EXE, defined for every program that links this, names the executable.
namespace tamsa::testing {

struct RunResult {
    std::string out; // with its marks masked (masked_marks)
    std::string err;
    std::optional<int> exit_code;
    std::string raw_out; // as the tool wrote it
};

class ToolHome {
public:
    // `name` starts the temporary directory's name.
    explicit ToolHome(std::string_view name = "tamsa_cli_test");
    // A home whose data home, a chain of folders inside it that the tool makes itself, is
    // `length` characters long (at least the home's own length plus 2).
    static ToolHome with_data_home_length(std::size_t length);

    const std::string& home() const { return m_dir.path(); }
    std::filesystem::path data_home() const { return m_data_home; }

    // HOME, USERPROFILE and VORN_HOME for this home; TAMSA_SESSION_ID empty so that the test
    // process's own value cannot leak in.
    std::vector<std::pair<std::string, std::string>> env() const;

    platform::ProcessLaunch launch(std::vector<std::string> args) const;

    // Runs tamsa to its end with `input` on standard input; one still running after `patience`
    // (test_support.h) is ended there, as a hang.
    RunResult run(std::vector<std::string> args, std::string_view input = {},
                  std::vector<std::pair<std::string, std::string>> extra_env = {}) const;

    // Session id from the agent's info.json, once the listener has written it: one other than
    // `replaced` when that is given. Throws when patience runs out.
    std::string wait_for_session(const std::string& agent, std::string_view replaced = {}) const;

private:
    platform::TempDir m_dir;
    std::filesystem::path m_data_home;
};

// Publishes a session of `agent` that hook-check can find, without a listener that would race it
// for the messages, and creates the agent's mailbox. Returns the session id.
std::string publish_idle_session(const ToolHome& home, const std::string& agent);

// A running `poll AGENT listen` whose standard output a thread collects.
class Listener {
public:
    Listener(const ToolHome& home, const std::string& agent, std::vector<std::string> options);
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // Kills the child if a test left it running, then collects the reader.
    ~Listener();

    // What it wrote, its marks masked (masked_marks).
    std::string output() const;

    // Waits until the output holds `text`; false when patience runs out or the output ended
    // without it.
    bool wait_for_output(std::string_view text) const;
    // Waits until the output holds `text` at or after `from`; where that occurrence ends, or
    // nothing when patience runs out or the output ended without it.
    std::optional<std::size_t> wait_for_text(std::string_view text, std::size_t from) const;
    // Waits until `done` holds for the output; false when patience runs out or the output ended
    // without it.
    bool wait_for_output(const std::function<bool(const std::string&)>& done) const;

    // When the output up to `end` had all been read (the reader's clock, taken at each read).
    std::chrono::steady_clock::time_point arrival_of(std::size_t end) const;

    // Waits for the child to end on its own; nothing when patience runs out (it is killed then).
    std::optional<int> wait_for_exit();

    // Kills the child at once (SIGKILL, TerminateProcess), reaps it and waits until everything it
    // wrote has been read.
    void kill();

    std::uint32_t pid() const { return m_child.pid(); }

    std::string error_output();

private:
    struct Shared {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        std::string out;
        // The output's length after each read, and when that read returned.
        std::vector<std::pair<std::size_t, std::chrono::steady_clock::time_point>> arrivals;
        bool ended = false;
    };
    platform::ChildProcess m_child;
    std::unique_ptr<platform::ReadPipe> m_stderr;
    std::shared_ptr<Shared> m_shared;
    std::thread m_reader;
    bool m_exited = false;
};

// The messages in a listener's or hook-check's output, split as the tool frames them. A tool that
// was killed may have written the last one only in part: `cut` then holds what it did write.
// `malformed` is set (and parsing stops) where the text is not a message at all.
struct ParsedOutput {
    struct Item {
        std::string sender;
        std::string body;
        std::string mark;
    };
    std::vector<Item> messages;
    std::string cut;
    bool malformed = false;
};
ParsedOutput parse_output(std::string_view text);

// Non-overlapping occurrences of `needle` in `haystack`.
std::size_t count_occurrences(std::string_view haystack, std::string_view needle);

} // namespace tamsa::testing
