#pragma once

#include "runner/core/env_names.h"
#include "runner/testing/golden_support.h"

#include <string>
#include <utility>
#include <vector>

// Runs the runner's fixture programs in the JSON or JUnit format and reads the expected texts of
// runner/report/testdata, for the golden tests of both formats.
namespace runner::golden {

// Both formats need the unstable options unlocked.
inline ProgramRun run_fixture(const char* program, const std::string& format,
                              std::vector<std::string> args, const Env& extra = {}) {
    std::vector<std::string> all = {"-Z", "unstable-options", "--format", format};
    all.insert(all.end(), args.begin(), args.end());
    Env env = {{runner::env::bootstrap, "1"}};
    env.insert(env.end(), extra.begin(), extra.end());
    return run_program(program, std::move(all), env);
}

inline std::string golden_path(const std::string& name) {
    return std::string(REPORT_TESTDATA) + "/" + name;
}

inline std::string golden(const std::string& name) {
    return read_file(golden_path(name));
}

} // namespace runner::golden
