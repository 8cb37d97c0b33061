#pragma once

#include "platform/process.h"
#include "platform/temp_dir.h"
#include "runner/core/source_place.h"

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The isolated home that stands in for the user's home during the race, and the launches of the
// tool against it. Every failure aborts the running test with a message.
namespace race {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// Absolute path of the tool's executable in native form: the one the build names, unless
// set_tool_path chose another.
std::string_view tool_path();

// Makes every later launch start `path` instead. Called before any launch, on one thread.
void set_tool_path(std::string path);

// The path with every backslash turned into a forward slash, as the settings file holds it.
std::string forward_slash_path(std::string_view path);

// The assistant's settings text naming the tool, with no white space and no line ending.
std::string settings_text(std::string_view tool_path);

// Joins two path parts with the platform's separator.
std::string join_path(std::string_view base, std::string_view part);

// Creates the isolated home with `.claude/settings.json` and `.claude/LIVE_AGENT_IDS.json`. The
// returned owner removes the directory with its contents when released.
platform::TempDir make_isolated_home();

// A launch of the tool with the tool environment (tamsa::home_env: HOME, USERPROFILE and
// VORN_HOME pointing into the isolated home, in that order) and the arguments in order; standard
// output and standard error are pipes, standard input as given.
platform::ProcessLaunch tool_launch(const std::string& home, std::vector<std::string> args,
                                    platform::StdioMode stdin_mode);

// What a failure of each step of run_with_input aborts with.
struct InputRunMessages {
    const char* spawn;         // followed by ": " and the error
    const char* stdin_missing; // alone
    const char* write;         // followed by ": " and the error
    const char* wait;          // followed by ": " and the error
};

// Starts the program, writes all of `input` to its standard input and closes it, then collects
// standard output and standard error concurrently and waits for the exit.
platform::ChildOutput run_with_input(const platform::ProcessLaunch& launch, std::string_view input,
                                     const InputRunMessages& messages,
                                     runner::SourcePlace loc = runner::SourcePlace::current());

// Starts the tool with the given arguments, the tool environment and then `extra_env`; standard
// output and standard error are pipes, standard input is inherited.
platform::ChildProcess launch_tool(const std::string& home, const std::vector<std::string>& args,
                                   const EnvPairs& extra_env);

struct HookCheck {
    std::string output; // standard output, invalid UTF-8 replaced by U+FFFD
    std::int32_t exit_code;
};

// Runs `hook-check` for the session to completion; judges nothing.
HookCheck run_hook_check(const std::string& home, const std::string& session_id);

// What run_hook_check starts and writes to its standard input: `hook-check` with the tool
// environment and TAMSA_SESSION_ID, every stream a pipe, and `{"session_id":"..."}`.
platform::ProcessLaunch hook_check_launch(const std::string& home, const std::string& session_id);
std::string hook_check_payload(const std::string& session_id);

// Aborts the test with "{what}: {the error's description}".
[[noreturn]] void fail_with(std::string_view what, const std::exception& error,
                            runner::SourcePlace loc = runner::SourcePlace::current());

} // namespace race
