/*
 * Prepares and runs the tool in a temporary home, and turns a failure to set up, start, feed or
 * await it into a panic that names the failed stage. One path, held for the whole process, feeds
 * both the settings written into a home and the program of each launch, so it has to be chosen
 * before the first home is made. Launches are built in layers: tool_launch sets the common parts,
 * hook_check_launch adds the session, and run_hook_check sends the payload and gathers the result.
 * launch_tool instead hands back a child that is still running.
 */
#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "runner/core/panic.h"
#include "tamsa/home_env.h"

#include <system_error>

#if !defined(TOOL_PATH) && !defined(TOOL_BESIDE)
#error                                                                                             \
    "the build must define TOOL_PATH, the absolute path of the tool's executable, or TOOL_BESIDE, its file name in this executable's folder"
#endif

namespace race {

namespace {

#ifdef TOOL_BESIDE
// The tool in the folder of this executable, so that the race executable finds the tool it was
// built with as well in the build tree as where an installation put them both.
std::string tool_beside_executable() {
    std::string path;
    try {
        path = platform::executable_path();
    } catch (const std::system_error& error) {
        runner::panic(std::string("cannot find the tool beside the race executable: ") +
                      error.what());
    }
#ifdef _WIN32
    // Windows accepts both separators in a path, so the last of either kind ends the folder.
    const std::size_t folder_end = path.find_last_of("\\/");
#else
    const std::size_t folder_end = path.rfind('/');
#endif
    // For /opt/race/run the last slash is at 9, which leaves /opt/race as the folder. With no
    // separator the folder is empty, and join_path then gives the bare file name.
    return join_path(path.substr(0, folder_end == std::string::npos ? 0 : folder_end), TOOL_BESIDE);
}
#endif

// Returns a reference so that set_tool_path writes to the same string tool_path reads. The default
// is worked out once, on the first call, even when that call comes from set_tool_path.
std::string& chosen_tool_path() {
#ifdef TOOL_PATH
    static std::string path = TOOL_PATH;
#else
    static std::string path = tool_beside_executable();
#endif
    return path;
}

} // namespace

// The view points into the shared string, so a caller that keeps the path past a later
// set_tool_path needs a copy, as tool_launch makes.
std::string_view tool_path() {
    return chosen_tool_path();
}

// Homes made earlier keep the old path in their settings.json, while later launches use the new
// one.
void set_tool_path(std::string path) {
    chosen_tool_path() = std::move(path);
}

std::string forward_slash_path(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// A backslash starts an escape in JSON, hence the forward slashes: C:\t\tool gives LIVE the value
// "C:/t/tool live".
std::string settings_text(std::string_view tool_path) {
    const std::string tool = forward_slash_path(tool_path);
    return R"({"env":{"TAMSA":")" + tool + R"(","LIVE":")" + tool + R"( live"},"hooks":{}})";
}

std::string join_path(std::string_view base, std::string_view part) {
#ifdef _WIN32
    constexpr char separator = '\\';
#else
    constexpr char separator = '/';
#endif
    std::string out(base);
    // An empty base gets no separator, which would turn a relative name into one at the root; a
    // base that already ends in one gets no second.
    if (!out.empty() && out.back() != separator)
        out += separator;
    out += part;
    return out;
}

// Callers count on this not coming back: run_with_input uses the child right after the catch that
// calls it. The place passed in lets the panic point at the caller.
void fail_with(std::string_view what, const std::exception& error, runner::SourcePlace loc) {
    std::string message(what);
    message += ": ";
    // For a system error only the text of its code is used, without the context that what() may
    // put before it.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        message += system->code().message();
    else
        message += error.what();
    runner::panic(std::move(message), loc);
}

platform::TempDir make_isolated_home() {
    // Whatever is made before a failure goes with the owner as the abort unwinds.
    std::optional<platform::TempDir> home;
    try {
        home.emplace(platform::TempDir::create("stream_hook_race"));
        // The folder has to exist before the two files are written into it.
        const std::string claude = join_path(home->path(), ".claude");
        platform::create_private_directory(claude);
        platform::write_file(join_path(claude, "settings.json"), settings_text(tool_path()));
        platform::write_file(join_path(claude, "LIVE_AGENT_IDS.json"),
                             R"({"ids":[],"last_used":""})");
    } catch (const std::exception& error) {
        fail_with("isolated home setup failed", error);
    }
    // Ownership of the directory passes to the caller, and the home lasts as long as the returned
    // object.
    return std::move(*home);
}

platform::ProcessLaunch tool_launch(const std::string& home, std::vector<std::string> args,
                                    platform::StdioMode stdin_mode) {
    platform::ProcessLaunch launch;
    launch.program = std::string(tool_path());
    launch.args = std::move(args);
    launch.env = tamsa::home_env(home);
    launch.stdin_mode = stdin_mode;
    launch.stdout_mode = platform::StdioMode::Pipe;
    launch.stderr_mode = platform::StdioMode::Pipe;
    return launch;
}

platform::ChildOutput run_with_input(const platform::ProcessLaunch& launch, std::string_view input,
                                     const InputRunMessages& messages, runner::SourcePlace loc) {
    // Declared outside the try blocks because the child outlives the one that starts it. Each
    // stage has its own block, so the message tells whether starting, writing or waiting failed.
    std::optional<platform::ChildProcess> child;
    try {
        child.emplace(platform::ChildProcess::start(launch));
    } catch (const std::exception& error) {
        fail_with(messages.spawn, error, loc);
    }
    platform::WritePipe* stdin_pipe = child->stdin_pipe();
    // The launch has to ask for piped standard input, as hook_check_launch does.
    if (stdin_pipe == nullptr)
        runner::panic(messages.stdin_missing, loc);
    try {
        stdin_pipe->write_all(input);
    } catch (const std::exception& error) {
        fail_with(messages.write, error, loc);
    }
    try {
        return child->collect();
    } catch (const std::exception& error) {
        fail_with(messages.wait, error, loc);
    }
}

platform::ChildProcess launch_tool(const std::string& home, const std::vector<std::string>& args,
                                   const EnvPairs& extra_env) {
    platform::ProcessLaunch launch = tool_launch(home, args, platform::StdioMode::Inherit);
    // The extra pairs go after those of the home.
    launch.env.insert(launch.env.end(), extra_env.begin(), extra_env.end());
    try {
        return platform::ChildProcess::start(launch);
    } catch (const std::exception& error) {
        fail_with("spawn failed", error);
    }
}

platform::ProcessLaunch hook_check_launch(const std::string& home, const std::string& session_id) {
    platform::ProcessLaunch launch = tool_launch(home, {"hook-check"}, platform::StdioMode::Pipe);
    launch.env.emplace_back("TAMSA_SESSION_ID", session_id);
    return launch;
}

// The id is pasted in as it stands, so it must hold no quote, backslash or control character. For
// abc the result is {"session_id":"abc"}.
std::string hook_check_payload(const std::string& session_id) {
    return R"({"session_id":")" + session_id + R"("})";
}

HookCheck run_hook_check(const std::string& home, const std::string& session_id) {
    const platform::ChildOutput output =
        run_with_input(hook_check_launch(home, session_id), hook_check_payload(session_id),
                       {.spawn = "spawn hook-check failed",
                        .stdin_missing = "write hook-check payload failed: standard input missing",
                        .write = "write hook-check payload failed",
                        .wait = "wait hook-check failed"});
    // A run that ended without an exit code is reported as -1, so a comparison with 0 fails.
    return {platform::utf8::lossy(output.out), output.exit_code.value_or(-1)};
}

} // namespace race
