#pragma once

#include "platform/file.h"
#include "platform/process.h"
#include "platform/system.h"
#include "runner/core/captured_output.h"
#include "runner/core/env_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// Runs the runner's fixture programs and reads expected texts, for the tests that compare what a
// user sees with files: the end-to-end checks and the golden runs of every report format.
namespace runner::golden {

struct ProgramRun {
    std::string out;
    std::string err;
    std::optional<int> status;
};

using Env = std::vector<std::pair<std::string, std::string>>;

// The runner's variables are fixed, so that the caller's environment cannot change the results (a
// shard of one keeps a caller's own sharding, GoogleTest's GTEST_TOTAL_SHARDS say, from reaching
// the program); `extra` comes after them and so wins.
inline ProgramRun run_program(const std::string& program, std::vector<std::string> args,
                              const Env& extra = {}) {
    platform::ProcessLaunch launch = platform::piped_launch(program, std::move(args));
    launch.env = {
        {runner::env::backtrace, "0"},
        {runner::env::nocapture, "0"},
        {runner::env::shuffle, "0"},
        {runner::env::threads, "4"},
        {runner::env::total_shards, "1"},
        {runner::env::shard_index, "0"},
        {runner::env::capture_limit, std::to_string(runner::SpillPolicy::default_memory_limit)}};
    launch.env.insert(launch.env.end(), extra.begin(), extra.end());
    platform::ChildOutput output = platform::ChildProcess::start(launch).collect();
    return {std::move(output.out), std::move(output.err), output.exit_code};
}

inline std::string replace_all(const std::string& text, const std::string& pattern,
                               const std::string& with) {
    return std::regex_replace(text, std::regex(pattern), with);
}

// What varies from run to run or from build to build in every format: thread ids, source lines
// and columns, and the Windows path separator of source paths (written "\\" inside a JSON text).
inline std::string normalise_panic_sites(std::string text) {
    text = replace_all(text, R"(([A-Za-z0-9_]+)(\\\\|\\)(?=[A-Za-z0-9_\\]*\.cpp))", "$1/");
    text = replace_all(text, R"(thread '([^']*)' \([0-9]+\) panicked at)",
                       "thread '$1' (TID) panicked at");
    text = replace_all(text, R"((\.cpp):[0-9]+:[0-9]+)", "$1:L:C");
    return text;
}

// The whole file, bytes as they are; a file that cannot be read fails the test.
inline std::string read_file(const std::string& utf8_path) {
    std::ifstream in(platform::u8path(utf8_path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.is_open() && (in.good() || in.eof())) << utf8_path;
    return text.str();
}

// With UPDATE_GOLDEN=1 in the environment the golden comparisons write what the program printed
// into their golden files instead of comparing, for a change that alters the output on purpose:
// rerun the tests that failed with it set, then review the files with `git diff`.
inline bool updating_goldens() {
    return platform::get_env("UPDATE_GOLDEN").value_or("") == "1";
}

inline void write_golden(const std::string& utf8_path, const std::string& text) {
    std::ofstream out(platform::u8path(utf8_path), std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    EXPECT_TRUE(out.good()) << "cannot write " << utf8_path;
}

// Expects `actual` to be the text of the golden file at `utf8_path`, or writes it there when
// updating goldens.
#define EXPECT_GOLDEN(actual, utf8_path)                                                           \
    do {                                                                                           \
        const std::string golden_actual_ = (actual);                                               \
        const std::string golden_path_ = (utf8_path);                                              \
        if (::runner::golden::updating_goldens())                                                  \
            ::runner::golden::write_golden(golden_path_, golden_actual_);                          \
        else                                                                                       \
            EXPECT_EQ(golden_actual_, ::runner::golden::read_file(golden_path_))                   \
                << "golden file " << golden_path_ << " (UPDATE_GOLDEN=1 rewrites it)";             \
    } while (false)

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace runner::golden
