#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Child processes. No shell is ever involved: the program is started directly with the
// arguments as given. Every failing operation throws std::system_error carrying the system's
// error code (errno on POSIX, GetLastError on Windows).
namespace platform {

enum class StdioMode {
    Inherit, // the child shares the parent's stream
    Pipe,    // a new pipe; the parent holds the other end
    Null,    // the null device (/dev/null, NUL)
    // A pipe whose other end is closed before the child starts: the child's writes fail as a
    // broken pipe, and its reads see the end of the input at once. For tests of how a program
    // meets a reader that has gone away, without racing the child's first write.
    ClosedPipe,
    // The parent's standard error (for standard output: what the child prints goes where the
    // parent's errors go, and never into the parent's own output).
    ParentStderr,
};

// The direction of a side pipe: a pipe between parent and child besides the standard streams.
enum class SidePipe { ToChild, FromChild };

struct ProcessLaunch {
    std::string program; // path of the executable, UTF-8
    // Arguments after the program name, UTF-8; on Windows also the three-byte form of a lone
    // surrogate (WTF-8), as process_arguments gives it.
    std::vector<std::string> args;
    // Set on top of the inherited environment, in order: a later pair replaces an earlier one
    // of the same name, and every other inherited variable passes through unchanged.
    std::vector<std::pair<std::string, std::string>> env;
    StdioMode stdin_mode = StdioMode::Inherit;
    StdioMode stdout_mode = StdioMode::Inherit;
    StdioMode stderr_mode = StdioMode::Inherit;
    // Pipes besides the standard streams, in this order, for a child that talks with its parent
    // while its standard streams stay the user's. The child finds its ends through the variable
    // `side_pipes_env`, which the launch adds to its environment (see side_pipes.h); the parent
    // takes its own with take_side_writer and take_side_reader. Only this child inherits them.
    std::vector<SidePipe> side_pipes;
    std::string side_pipes_env;
};

// The launch of a child with no input whose standard output and standard error both take `output`.
inline ProcessLaunch launch_without_input(std::string program, std::vector<std::string> args,
                                          StdioMode output) {
    ProcessLaunch launch;
    launch.program = std::move(program);
    launch.args = std::move(args);
    launch.stdin_mode = StdioMode::Null;
    launch.stdout_mode = output;
    launch.stderr_mode = output;
    return launch;
}

// The launch of a child whose output the parent reads: no input, standard output and standard
// error each on a pipe of their own.
inline ProcessLaunch piped_launch(std::string program, std::vector<std::string> args = {}) {
    return launch_without_input(std::move(program), std::move(args), StdioMode::Pipe);
}

// The launch of a child whose output nobody reads: no input, standard output and standard error
// discarded.
inline ProcessLaunch quiet_launch(std::string program, std::vector<std::string> args = {}) {
    return launch_without_input(std::move(program), std::move(args), StdioMode::Null);
}

// The read end of a child's output pipe. Closed when destroyed.
class ReadPipe {
public:
    virtual ~ReadPipe() = default;
    // Reads up to `size` bytes; returns 0 at the end of the output.
    virtual std::size_t read(char* buffer, std::size_t size) = 0;
    // Reads everything up to the end of the output.
    std::string read_all();
};

// The write end of a child's input pipe. Closed when destroyed.
class WritePipe {
public:
    virtual ~WritePipe() = default;
    virtual void write_all(std::string_view bytes) = 0;
};

// What a finished child left behind.
struct ChildOutput {
    std::string out;
    std::string err;
    // The exit code, or nothing when the platform reports none (a POSIX child ended by a signal).
    std::optional<int> exit_code;
    // collect_until ended the child at its deadline.
    bool ended_at_deadline = false;
};

class ChildProcess {
public:
    // Starts the program. Throws std::system_error when it cannot be started.
    static ChildProcess start(const ProcessLaunch& launch);

    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    // Closes the pipes the parent still holds and releases the process handle; never stops or
    // waits for the child. A child this object suspended is resumed first.
    ~ChildProcess();

    std::uint32_t pid() const;

    // The pipes, when the launch asked for them and they have not been taken yet.
    WritePipe* stdin_pipe();
    std::unique_ptr<WritePipe> take_stdin();
    std::unique_ptr<ReadPipe> take_stdout();
    std::unique_ptr<ReadPipe> take_stderr();
    // The parent's end of side pipe `index` of the launch (ToChild, FromChild), once.
    std::unique_ptr<WritePipe> take_side_writer(std::size_t index);
    std::unique_ptr<ReadPipe> take_side_reader(std::size_t index);

    // Closes the child's standard input (when still held), reads standard output and standard
    // error to their ends concurrently, so that neither pipe can fill up and stall the child, and
    // waits for the child to exit. A stream that was not piped yields an empty text.
    ChildOutput collect();
    // The same, but a child still running at `deadline` is ended there (terminate()), and the
    // output is what it wrote until then; its pipes are read for at most a second after that, in
    // case the child's own children hold them open.
    ChildOutput collect_until(std::chrono::steady_clock::time_point deadline);

    // Waits for the child to exit and reaps it.
    std::optional<int> wait();

    // Whether the child has ended, without blocking. Reaps it when it has.
    bool has_ended();

    // The signal that ended the child once it has been reaped (POSIX); nothing for a child that
    // exited, and always nothing on Windows, where no signal ends a process.
    std::optional<int> end_signal() const;

    // Ends the child at once: SIGKILL on POSIX, TerminateProcess on Windows. A child that has
    // already ended (and was not yet reaped) is not an error on either platform.
    void terminate();

    // Holds every thread of the child (SIGSTOP on POSIX; each thread's SuspendThread on Windows)
    // and returns once it has stopped; resume() lets it go on. Suspending a suspended child, or
    // resuming a running one, does nothing; a child that has already ended is no error.
    void suspend();
    void resume();

    class Impl;

private:
    explicit ChildProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace platform
