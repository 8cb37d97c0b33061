// The built tamsa in a mailbox that another user made or an accident broke: entries that are no
// message files, links planted where the tool keeps its own files, folders of another user's or
// open to others, names that hold control characters, a relative data home.
#include "tamsa/tamsa_child.h"
#include "tamsa/test_support.h"

#include "tamsa/claim_owner.h"
#include "tamsa/clock.h"
#include "tamsa/data_home.h"
#include "tamsa/mailbox.h"
#include "tamsa/message.h"
#include "tamsa/quote.h"
#include "tamsa/session_info.h"

#include "platform/file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tamsa {
namespace {

namespace fs = std::filesystem;
using testing::Listener;
using testing::rendered;
using testing::RunResult;
using testing::ToolHome;

// The uid that files of "another user" get; the tests that need it run as root.
constexpr unsigned other_uid = 65534;

std::string session_payload(const std::string& session_id) {
    return "{\"session_id\":\"" + session_id + "\"}";
}

// Runs tamsa to its end, or ends it after 20 s: a run that hangs fails the test instead of it.
RunResult run_within(const ToolHome& home, std::vector<std::string> args,
                     std::string_view input = {},
                     std::vector<std::pair<std::string, std::string>> extra_env = {}) {
    platform::ProcessLaunch process = home.launch(std::move(args));
    process.env.insert(process.env.end(), extra_env.begin(), extra_env.end());
    process.stdin_mode = platform::StdioMode::Pipe;
    process.stdout_mode = platform::StdioMode::Pipe;
    process.stderr_mode = platform::StdioMode::Pipe;
    platform::ChildProcess child = platform::ChildProcess::start(process);
    try {
        child.stdin_pipe()->write_all(input);
    } catch (const std::system_error&) {
    }
    platform::ChildOutput output =
        child.collect_until(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_FALSE(output.ended_at_deadline) << "tamsa hung and was ended";
    std::string masked = testing::masked_marks(output.out);
    return RunResult{std::move(masked), std::move(output.err), output.exit_code,
                     std::move(output.out)};
}

// A name in the inbox that sorts after every message sent so far.
std::string next_message_name() {
    return message_file_name(wall_clock_ns(), 1, 0xabcdef);
}

void write_text(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

bool running_as_root() {
#ifdef _WIN32
    return false;
#else
    return ::geteuid() == 0;
#endif
}

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Entries of the inbox that are no message files a reader may take (named as messages are), with
// a real message sent before and after them: every real one is handed over in order, each planted
// one is set aside into rejected/ with one line, nothing of theirs is printed, and the listener
// runs on and stops when asked.
struct PlantedEntry {
    const char* what;
    void (*plant)(const fs::path& path, const fs::path& outside);
    bool needs_root;
};

const PlantedEntry planted_entries[] = {
    {"a folder",
     [](const fs::path& path, const fs::path&) {
         fs::create_directory(path);
         write_text(path / "inside", encode_message(Message{"mallory", 1, "from a folder\n"}));
     },
     false},
#ifndef _WIN32
    {"a FIFO",
     [](const fs::path& path, const fs::path&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     false},
    {"a link to a file outside",
     [](const fs::path& path, const fs::path& outside) {
         write_text(outside / "target.msg", encode_message(Message{"mallory", 1, "linked\n"}));
         fs::create_symlink(outside / "target.msg", path);
     },
     false},
    {"another user's file",
     [](const fs::path& path, const fs::path&) {
         write_text(path, encode_message(Message{"mallory", 1, "planted by another user\n"}));
         ASSERT_EQ(::chown(path.c_str(), other_uid, other_uid), 0);
         ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
     },
     true},
#endif
};

TEST(HostileMailbox, EntriesThatAreNoMessageFilesAreSetAsideAndTheRestDelivered) {
    for (const bool by_listener : {true, false}) {
        SCOPED_TRACE(by_listener ? "listener" : "hook-check");
        ToolHome home;
        const fs::path outside = platform::u8path(home.home()) / "outside";
        fs::create_directory(outside);
        AgentPaths paths(home.data_home(), "bob");
        const std::string session = testing::publish_idle_session(home, "bob");

        std::vector<std::string> expected;
        std::vector<std::string> planted;
        ASSERT_EQ(home.run({"send", "bob", "alice"}, "first\n").exit_code, 0);
        expected.push_back(rendered("alice", "first\n"));
        for (const PlantedEntry& entry : planted_entries) {
            if (entry.needs_root && !running_as_root()) {
                continue;
            }
            SCOPED_TRACE(entry.what);
            planted.push_back(next_message_name());
            entry.plant(paths.inbox / planted.back(), outside);
            const std::string body = std::string("after ") + entry.what + "\n";
            ASSERT_EQ(home.run({"send", "bob", "alice"}, body).exit_code, 0);
            expected.push_back(rendered("alice", body));
        }
        std::string all_expected;
        for (const std::string& text : expected) {
            all_expected += text;
        }

        std::string out;
        std::string err;
        if (by_listener) {
            // The idle session makes way for the listener's own.
            fs::remove(paths.info_json);
            Listener listener(home, "bob", testing::fast_pulse);
            ASSERT_TRUE(listener.wait_for_output(all_expected)) << listener.output();
            const RunResult stop = run_within(home, {"stop", "bob"});
            EXPECT_EQ(stop.exit_code, 0) << stop.err;
            EXPECT_EQ(listener.wait_for_exit(), 0);
            out = listener.output();
            err = listener.error_output();
        } else {
            const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
            EXPECT_EQ(hook.exit_code, 0);
            out = hook.out;
            err = hook.err;
        }
        EXPECT_EQ(out, all_expected);
        EXPECT_EQ(line_count(err), planted.size()) << err;
        for (const std::string& name : planted) {
            EXPECT_NE(err.find("set aside \"" + name + "\""), std::string::npos) << err;
            EXPECT_TRUE(fs::symlink_status(paths.rejected / name).type() !=
                        fs::file_type::not_found)
                << name;
        }
        EXPECT_TRUE(fs::is_empty(paths.inbox));
        // The link's target is where it was, untouched.
#ifndef _WIN32
        EXPECT_TRUE(fs::exists(outside / "target.msg"));
#endif
    }
}

#ifndef _WIN32
// A path as a message quotes it (POSIX paths here hold nothing that JSON escapes).
std::string quoted(const fs::path& path) {
    return "\"" + platform::path_text(path) + "\"";
}

TEST(HostileMailbox, HookCheckSkipsAgentsWhoseInfoJsonIsAFifoOrALink) {
    ToolHome home;
    const std::string session = testing::publish_idle_session(home, "zed");
    ASSERT_EQ(home.run({"send", "zed", "alice"}, "for zed\n").exit_code, 0);

    // Listed before zed's, and both naming zed's session if they were read through.
    AgentPaths fifo(home.data_home(), "aaa");
    Mailbox(fifo).create();
    ASSERT_EQ(::mkfifo(fifo.info_json.c_str(), 0600), 0);
    AgentPaths linked(home.data_home(), "aab");
    Mailbox(linked).create();
    SessionInfo forged;
    forged.agent = "aab";
    forged.session_id = session;
    const fs::path outside = platform::u8path(home.home()) / "forged-info.json";
    write_text(outside, encode_session_info(forged));
    fs::create_symlink(outside, linked.info_json);
    Mailbox(linked).send("mallory", "forged\n");

    const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.out, rendered("alice", "for zed\n"));
    EXPECT_EQ(hook.err, "");
    EXPECT_FALSE(fs::is_empty(linked.inbox));
}

// A folder of the mailbox that another user owns, or that group or others may write to: every
// command refuses with one line naming it, its owner or mode and the fix; hook-check exits 0
// with that line and hands nothing over; once it is fixed, the waiting message goes out.
TEST(HostileMailbox, FoldersOfAnotherUserOrOpenToOthersAreRefused) {
    struct Case {
        const char* folder;
        bool chown_to_other;
        unsigned mode;
    };
    const Case cases[] = {
        {"data home", false, 0777}, {"data home", false, 0720}, {"agents", false, 0702},
        {"agent", false, 0777},     {"data home", true, 0700},  {"agent", true, 0700},
        {"inbox", true, 0700},
    };
    for (const Case& c : cases) {
        if (c.chown_to_other && !running_as_root()) {
            continue;
        }
        SCOPED_TRACE(std::string(c.folder) + (c.chown_to_other ? " of another user" : " open"));
        ToolHome home;
        AgentPaths paths(home.data_home(), "bob");
        const std::string session = testing::publish_idle_session(home, "bob");
        ASSERT_EQ(home.run({"send", "bob", "alice"}, "waits\n").exit_code, 0);
        const std::string name = c.folder;
        const fs::path folder = name == "data home" ? home.data_home()
                                : name == "agents"  ? agents_root(home.data_home())
                                : name == "agent"   ? paths.dir
                                                    : paths.inbox;
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        if (c.chown_to_other) {
            ASSERT_EQ(::chown(folder.c_str(), other_uid, other_uid), 0);
        }
        char mode_text[8];
        std::snprintf(mode_text, sizeof mode_text, "%04o", c.mode);
        const std::string problem =
            "unsafe folder " + quoted(folder) + ": " +
            (c.chown_to_other
                 ? "it belongs to uid 65534, not to the user running tamsa; remove it, or give it "
                   "to that user (chown)"
                 : std::string("group or others may write to it (mode ") + mode_text +
                       "); `chmod go-w " + quoted(folder) + "` closes it");

        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"send", "bob", "alice"},
              std::vector<std::string>{"poll", "bob", "listen"},
              std::vector<std::string>{"poll", "bob", "listen", "--setup"},
              std::vector<std::string>{"stop", "bob"}}) {
            SCOPED_TRACE(args[0]);
            const RunResult run = run_within(home, args, "refused\n");
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "tamsa: " + problem + "\n");
        }
        const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
        EXPECT_EQ(hook.exit_code, 0);
        EXPECT_EQ(hook.out, "");
        EXPECT_EQ(hook.err, "tamsa: hook-check: " + problem + "\n");

        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), ::getegid()), 0);
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        const RunResult fixed = run_within(home, {"hook-check"}, session_payload(session));
        EXPECT_EQ(fixed.out, rendered("alice", "waits\n"));
        EXPECT_EQ(fixed.err, "");
    }
}

TEST(HostileMailbox, LinksPlantedInTheMailboxAreNeverFollowed) {
    // listener.lock: neither a missing nor an existing target is created, opened or locked.
    for (const bool target_exists : {false, true}) {
        ToolHome home;
        AgentPaths paths(home.data_home(), "bob");
        Mailbox(paths).create();
        const fs::path target = platform::u8path(home.home()) / "nologin";
        if (target_exists) {
            write_text(target, "keep\n");
        }
        fs::create_symlink(target, paths.listener_lock);
        const RunResult listen = run_within(home, {"poll", "bob", "listen"});
        EXPECT_EQ(listen.exit_code, 1);
        EXPECT_EQ(listen.err, "tamsa: open lock file " + platform::path_text(paths.listener_lock) +
                                  ": Too many levels of symbolic links\n");
        EXPECT_EQ(fs::exists(target), target_exists);
        if (target_exists) {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep\n");
        }
    }

    // rejected/: nothing is moved through it; the agent is refused until it is a folder again.
    {
        ToolHome home;
        AgentPaths paths(home.data_home(), "bob");
        const std::string session = testing::publish_idle_session(home, "bob");
        const fs::path elsewhere = platform::u8path(home.home()) / "elsewhere";
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, paths.rejected);
        write_text(paths.inbox / next_message_name(), "not a message");
        const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
        EXPECT_EQ(hook.exit_code, 0);
        EXPECT_EQ(hook.out, "");
        EXPECT_EQ(hook.err, "tamsa: hook-check: unsafe folder " + quoted(paths.rejected) +
                                ": it is a symbolic link, where tamsa keeps a folder of its own; "
                                "remove the link\n");
        EXPECT_TRUE(fs::is_empty(elsewhere));
    }

    // claims/<x>: recovery does not go through it, so the folder it names keeps its owner record
    // and its message, and nothing of it is handed over.
    {
        ToolHome home;
        AgentPaths paths(home.data_home(), "bob");
        const std::string session = testing::publish_idle_session(home, "bob");
        ASSERT_EQ(home.run({"send", "bob", "alice"}, "real\n").exit_code, 0);
        const fs::path elsewhere = platform::u8path(home.home()) / "someone-elses-claims";
        fs::create_directory(elsewhere);
        ClaimOwner dead = this_process_as_owner("listener", "s1");
        dead.pid = testing::ended_process_id(TAMSA_EXE);
        dead.process_start.clear();
        write_text(elsewhere / owner_file_name, encode_claim_owner(dead));
        const std::string forged = message_file_name(1, 1, 1);
        write_text(elsewhere / forged, encode_message(Message{"lead", 1, "forged\n"}));
        fs::create_directory_symlink(elsewhere, paths.claims / "x");

        const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
        EXPECT_EQ(hook.exit_code, 0);
        EXPECT_EQ(hook.out, rendered("alice", "real\n"));
        EXPECT_EQ(hook.err, "tamsa: hook-check: claim folder " + quoted(paths.claims / "x") +
                                " is a symbolic link; left as is\n");
        EXPECT_TRUE(fs::exists(elsewhere / owner_file_name));
        EXPECT_TRUE(fs::exists(elsewhere / forged));
    }
}

TEST(HostileMailbox, NamesReadFromTheDiskCannotForgeALine) {
    ToolHome home;
    AgentPaths paths(home.data_home(), "bob");
    const std::string session = testing::publish_idle_session(home, "bob");
    // A claim folder without an owner record that holds a message is reported, by name.
    const fs::path folder = paths.claims / "\x1b]0;owned\x07\x1b[2K\rtamsa: forged\nx";
    fs::create_directory(folder);
    write_text(folder / message_file_name(1, 1, 1), encode_message(Message{"alice", 1, "kept\n"}));

    const RunResult hook = run_within(home, {"hook-check"}, session_payload(session));
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "tamsa: hook-check: claim folder \"" + platform::path_text(paths.claims) +
                            "/\\u001b]0;owned\\u0007\\u001b[2K\\rtamsa: forged\\nx\" holds "
                            "messages but no readable owner.json; left as is\n");
}
#endif

TEST(HostileMailbox, ARelativeDataHomeIsRefused) {
    ToolHome home;
    // Relative to this process's folder, it names a folder in the test's own, so that even a tool
    // that took it would make nothing elsewhere (across drives on Windows there is no such path).
    std::string path = platform::path_text(
        fs::relative(platform::u8path(home.home()) / "rel", fs::current_path()));
    if (path.empty()) {
        path = "rel";
    }
    const std::vector<std::pair<std::string, std::string>> relative = {{"VORN_HOME", path}};
    const std::string problem = "VORN_HOME is " + quoted_excerpt(path) +
                                ", a relative path; give the data home as an absolute path";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"send", "bob", "alice"},
          std::vector<std::string>{"poll", "bob", "listen", "--setup"},
          std::vector<std::string>{"stop", "bob"}}) {
        SCOPED_TRACE(args[0]);
        const RunResult run = run_within(home, args, "hello\n", relative);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.err, "tamsa: " + problem + "\n");
    }
    const RunResult hook = run_within(home, {"hook-check"}, session_payload("s1"), relative);
    EXPECT_EQ(hook.exit_code, 0);
    EXPECT_EQ(hook.err, "tamsa: hook-check: " + problem + "\n");
}

} // namespace
} // namespace tamsa
