#pragma once

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include <cstdint>
#include <filesystem>
#include <string>

// What the tests share: a data home inside a fresh temporary directory, and a process that has
// ended.
namespace tamsa::testing {

class TempDataHome {
public:
    TempDataHome() : m_dir(platform::TempDir::create("tamsa_test")) {}

    std::filesystem::path root() const { return platform::u8path(m_dir.path()); }
    std::filesystem::path data_home() const { return root() / ".vorn"; }

private:
    platform::TempDir m_dir;
};

// The id of a process that has ended and been reaped: `program --help`, run to its end. Claims
// of such an owner are a dead process's.
inline std::uint32_t ended_process_id(const std::string& program) {
    platform::ProcessLaunch launch;
    launch.program = program;
    launch.args = {"--help"};
    launch.stdin_mode = platform::StdioMode::Null;
    launch.stdout_mode = platform::StdioMode::Null;
    launch.stderr_mode = platform::StdioMode::Null;
    platform::ChildProcess child = platform::ChildProcess::start(launch);
    const std::uint32_t pid = child.pid();
    child.wait();
    return pid;
}

} // namespace tamsa::testing
