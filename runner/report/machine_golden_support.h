#pragma once

#include "platform/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Runs the runner's fixture programs in the JSON or JUnit format and reads the expected texts, for
// the golden tests of both formats.
namespace runner::golden {

struct ProgramRun {
    std::string out;
    std::string err;
    std::optional<int> status;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// Both formats need the unstable options unlocked; the runner's other variables are fixed so that
// the caller's environment cannot change the results.
inline ProgramRun run_fixture(const char* program, const std::string& format,
                              std::vector<std::string> args, const Env& extra = {}) {
    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = {"-Z", "unstable-options", "--format", format};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.env = {{"TESTRUN_BOOTSTRAP", "1"},
                {"TESTRUN_BACKTRACE", "0"},
                {"TESTRUN_NOCAPTURE", "0"},
                {"TESTRUN_SHUFFLE", "0"},
                {"TESTRUN_THREADS", "4"}};
    spec.env.insert(spec.env.end(), extra.begin(), extra.end());
    spec.stdin_mode = platform::StdioMode::Null;
    spec.stdout_mode = platform::StdioMode::Pipe;
    spec.stderr_mode = platform::StdioMode::Pipe;
    platform::ChildOutput output = platform::ChildProcess::start(spec).collect();
    return {std::move(output.out), std::move(output.err), output.exit_code};
}

inline std::string replace_all(const std::string& text, const std::string& pattern,
                               const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

// What varies from run to run or from build to build, in either format: thread ids, source lines
// and columns, and the Windows path separator (written "\\" inside a JSON text).
inline std::string normalise_common(std::string text) {
    text = replace_all(text, R"(fixtures(\\\\|\\)runner(\\\\|\\))", "fixtures/runner/");
    text = replace_all(text, R"(thread '([^']*)' \([0-9]+\) panicked at)",
                       "thread '$1' (TID) panicked at");
    text = replace_all(text, R"((\.cpp):[0-9]+:[0-9]+)", "$1:L:C");
    return text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.good() || in.eof()) << path;
    return text.str();
}

inline std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(REPORT_TESTDATA) / name);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace runner::golden
