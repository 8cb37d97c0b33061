#include "platform/process.h"

#include "platform/fd-posix.h"
#include "platform/process-common.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace platform {

using posix::throw_errno;
using posix::UniqueFd;

// The parent's ends of a child's pipes. ChildProcess::Impl holds them, so they have a name outside
// this file.
namespace posix {

class FdReadPipe final : public ReadPipe {
public:
    explicit FdReadPipe(UniqueFd fd) : m_fd(std::move(fd)) {}
    std::size_t read(char* buffer, std::size_t size) override {
        return posix::read_some(m_fd.get(), buffer, size, "read from child");
    }
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

class FdWritePipe final : public WritePipe {
public:
    explicit FdWritePipe(UniqueFd fd) : m_fd(std::move(fd)) {}
    void write_all(std::string_view bytes) override {
        posix::write_all(m_fd.get(), bytes, "write to child");
    }

private:
    UniqueFd m_fd;
};

} // namespace posix

using posix::FdReadPipe;
using posix::FdWritePipe;

namespace {

// Moves a descriptor above the standard streams. dup2 onto the same number would keep
// close-on-exec set (older C libraries), and the child would start with that stream closed.
UniqueFd above_std_streams(UniqueFd fd) {
    if (fd.get() > STDERR_FILENO) {
        return fd;
    }
    const int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) {
        throw_errno("fcntl");
    }
    return UniqueFd(moved);
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Both ends are close-on-exec from birth: children that other threads start meanwhile must never
// inherit them, or a reader here would wait for an end of output that never comes.
Pipe make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw_errno("pipe");
    }
    Pipe pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
    pipe.read = above_std_streams(std::move(pipe.read));
    pipe.write = above_std_streams(std::move(pipe.write));
    return pipe;
}

void check_spawn_call(int error, const char* what) {
    if (error != 0) {
        throw std::system_error(error, std::system_category(), what);
    }
}

class FileActions {
public:
    FileActions() { check_spawn_call(posix_spawn_file_actions_init(&m_actions), "spawn actions"); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    ~FileActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes {
public:
    SpawnAttributes() { check_spawn_call(posix_spawnattr_init(&m_attr), "spawn attributes"); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    posix_spawnattr_t* get() { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

void reject_nul(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos) {
        throw std::system_error(EINVAL, std::system_category(), what);
    }
}

std::vector<std::string>
child_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    for (const auto& pair : overrides) {
        const std::string& name = pair.first;
        const std::string& value = pair.second;
        detail::check_environment_entry(name, value);
        std::erase_if(entries, [&name](const std::string& entry) {
            return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
                   entry[name.size()] == '=';
        });
        entries.push_back(name + "=" + value);
    }
    return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

class ChildProcess::Impl {
public:
    pid_t pid = -1;
    std::unique_ptr<FdWritePipe> in;
    std::unique_ptr<FdReadPipe> out;
    std::unique_ptr<FdReadPipe> err;
    std::vector<std::unique_ptr<FdWritePipe>> side_writers;
    std::vector<std::unique_ptr<FdReadPipe>> side_readers;
    bool reaped = false;
    bool suspended = false;
    std::optional<int> exit_code;

    std::optional<int> end_signal;

    void record(int status) {
        reaped = true;
        exit_code = WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
        end_signal = WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt;
    }
};

namespace {

// Connects one of the child's standard streams as asked. The end the child gets is returned so
// that it stays open until the child has been started; the parent's end goes to `parent_end`.
UniqueFd connect_stream(FileActions& actions, int target, StdioMode mode, UniqueFd& parent_end) {
    const bool input = target == STDIN_FILENO;
    switch (mode) {
    case StdioMode::Inherit:
        return {};
    case StdioMode::Null:
        check_spawn_call(posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                          input ? O_RDONLY : O_WRONLY, 0),
                         "spawn actions");
        return {};
    case StdioMode::ParentStderr:
        check_spawn_call(posix_spawn_file_actions_adddup2(actions.get(), STDERR_FILENO, target),
                         "spawn actions");
        return {};
    case StdioMode::Pipe:
    case StdioMode::ClosedPipe: {
        Pipe pipe = make_pipe();
        UniqueFd child_end = input ? std::move(pipe.read) : std::move(pipe.write);
        if (mode == StdioMode::Pipe)
            parent_end = input ? std::move(pipe.write) : std::move(pipe.read);
        check_spawn_call(posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target),
                         "spawn actions");
        return child_end;
    }
    }
    throw std::system_error(EINVAL, std::system_category(), "unknown stdio mode");
}

// The side pipes: the parent's ends, and the child's, which become descriptors 3, 4, ... in the
// child. The child's ends are first moved above all of those numbers, so that placing one never
// overwrites another that is still to be placed.
struct SidePipes {
    std::vector<UniqueFd> parent_ends;
    std::vector<UniqueFd> child_ends;
    std::string env_value; // "3,4,..."
};

SidePipes make_side_pipes(FileActions& actions, const std::vector<SidePipe>& directions) {
    SidePipes pipes;
    const int first = STDERR_FILENO + 1;
    for (std::size_t i = 0; i < directions.size(); ++i) {
        Pipe pipe = make_pipe();
        const bool to_child = directions[i] == SidePipe::ToChild;
        UniqueFd child_end = to_child ? std::move(pipe.read) : std::move(pipe.write);
        const int raised =
            ::fcntl(child_end.get(), F_DUPFD_CLOEXEC, first + static_cast<int>(directions.size()));
        if (raised < 0)
            throw_errno("fcntl");
        child_end = UniqueFd(raised);
        const int target = first + static_cast<int>(i);
        check_spawn_call(posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target),
                         "spawn actions");
        pipes.parent_ends.push_back(to_child ? std::move(pipe.write) : std::move(pipe.read));
        pipes.child_ends.push_back(std::move(child_end));
        if (i > 0)
            pipes.env_value += ',';
        pipes.env_value += std::to_string(target);
    }
    return pipes;
}

} // namespace

ChildProcess ChildProcess::start(const ProcessLaunch& launch) {
    reject_nul(launch.program, "program path holds a NUL byte");
    for (const std::string& arg : launch.args) {
        reject_nul(arg, "argument holds a NUL byte");
    }
    std::vector<std::string> argv_texts{launch.program};
    argv_texts.insert(argv_texts.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv = pointers_to(argv_texts);
    FileActions actions;
    UniqueFd in, out, err;
    // The child's ends stay open until it has started; this scope then closes the parent's copies.
    const std::array<UniqueFd, 3> child_ends{
        connect_stream(actions, STDIN_FILENO, launch.stdin_mode, in),
        connect_stream(actions, STDOUT_FILENO, launch.stdout_mode, out),
        connect_stream(actions, STDERR_FILENO, launch.stderr_mode, err),
    };
    SidePipes side = make_side_pipes(actions, launch.side_pipes);

    std::vector<std::pair<std::string, std::string>> env = launch.env;
    if (!launch.side_pipes.empty())
        env.emplace_back(launch.side_pipes_env, side.env_value);
    std::vector<std::string> env_texts = child_environment(env);
    std::vector<char*> envp = pointers_to(env_texts);

    // The child starts with no signal blocked, whatever the starting thread blocks, and with
    // SIGPIPE at its default even when this process ignores it.
    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    check_spawn_call(posix_spawnattr_setsigmask(attributes.get(), &none), "spawn attributes");
    check_spawn_call(posix_spawnattr_setsigdefault(attributes.get(), &pipe_signal),
                     "spawn attributes");
    check_spawn_call(
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "spawn attributes");

    auto impl = std::make_unique<Impl>();
    // posix_spawn reports a failed exec (a missing program, say) as its own result.
    const int error = posix_spawn(&impl->pid, launch.program.c_str(), actions.get(),
                                  attributes.get(), argv.data(), envp.data());
    if (error != 0) {
        throw std::system_error(error, std::system_category(), "cannot start " + launch.program);
    }
    if (in) {
        impl->in = std::make_unique<FdWritePipe>(std::move(in));
    }
    if (out) {
        impl->out = std::make_unique<FdReadPipe>(std::move(out));
    }
    if (err) {
        impl->err = std::make_unique<FdReadPipe>(std::move(err));
    }
    impl->side_writers.resize(launch.side_pipes.size());
    impl->side_readers.resize(launch.side_pipes.size());
    for (std::size_t i = 0; i < launch.side_pipes.size(); ++i) {
        if (launch.side_pipes[i] == SidePipe::ToChild)
            impl->side_writers[i] = std::make_unique<FdWritePipe>(std::move(side.parent_ends[i]));
        else
            impl->side_readers[i] = std::make_unique<FdReadPipe>(std::move(side.parent_ends[i]));
    }
    return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
// An unreaped child stays a zombie until this process ends; that is the price of never waiting
// here. A stopped one would stay stopped for good.
ChildProcess::~ChildProcess() {
    if (m_impl && m_impl->suspended) {
        try {
            resume();
        } catch (...) {
        }
    }
}

std::uint32_t ChildProcess::pid() const {
    return static_cast<std::uint32_t>(m_impl->pid);
}

WritePipe* ChildProcess::stdin_pipe() {
    return m_impl->in.get();
}
std::unique_ptr<WritePipe> ChildProcess::take_stdin() {
    return std::move(m_impl->in);
}
std::unique_ptr<ReadPipe> ChildProcess::take_stdout() {
    return std::move(m_impl->out);
}
std::unique_ptr<ReadPipe> ChildProcess::take_stderr() {
    return std::move(m_impl->err);
}
std::unique_ptr<WritePipe> ChildProcess::take_side_writer(std::size_t index) {
    return index < m_impl->side_writers.size() ? std::move(m_impl->side_writers[index]) : nullptr;
}
std::unique_ptr<ReadPipe> ChildProcess::take_side_reader(std::size_t index) {
    return index < m_impl->side_readers.size() ? std::move(m_impl->side_readers[index]) : nullptr;
}

namespace {

using Clock = std::chrono::steady_clock;

// How long poll may wait before `deadline`: -1 for none, else whole milliseconds rounded up.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        return -1;
    }
    const auto left = *deadline - Clock::now();
    if (left <= Clock::duration::zero()) {
        return 0;
    }
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

// Reads both pipes as data arrives on either, so that a child blocked on a full pipe is always
// unblocked by the next read. With a deadline, `at_deadline` runs when it comes and reading goes on
// until `grace` after it.
void drain(FdReadPipe* out, FdReadPipe* err, std::string& out_text, std::string& err_text,
           std::optional<Clock::time_point> deadline = std::nullopt,
           const std::function<void()>& at_deadline = {},
           Clock::duration grace = Clock::duration::zero()) {
    std::array<pollfd, 2> entries{pollfd{out ? out->fd() : -1, POLLIN, 0},
                                  pollfd{err ? err->fd() : -1, POLLIN, 0}};
    const std::array<std::string*, 2> texts{&out_text, &err_text};
    char buffer[64 * 1024];
    bool deadline_passed = false;
    while (entries[0].fd >= 0 || entries[1].fd >= 0) {
        const int ready = ::poll(entries.data(), entries.size(), poll_timeout(deadline));
        if (ready == -1) {
            if (errno == EINTR) {
                continue;
            }
            throw_errno("poll child output");
        }
        if (ready == 0 && deadline && Clock::now() >= *deadline) {
            if (deadline_passed) {
                return; // the grace is over: what holds the pipes open is not the child
            }
            deadline_passed = true;
            at_deadline();
            deadline = Clock::now() + grace;
            continue;
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].fd < 0 || entries[i].revents == 0) {
                continue;
            }
            if ((entries[i].revents & POLLNVAL) != 0) {
                throw std::system_error(EBADF, std::system_category(), "poll child output");
            }
            const std::size_t got =
                posix::read_some(entries[i].fd, buffer, sizeof buffer, "read from child");
            if (got == 0) {
                entries[i].fd = -1; // poll skips negative descriptors
            } else {
                texts[i]->append(buffer, got);
            }
        }
    }
}

} // namespace

ChildOutput ChildProcess::collect() {
    m_impl->in.reset();
    ChildOutput output;
    drain(m_impl->out.get(), m_impl->err.get(), output.out, output.err);
    m_impl->out.reset();
    m_impl->err.reset();
    output.exit_code = wait();
    return output;
}

ChildOutput ChildProcess::collect_until(std::chrono::steady_clock::time_point deadline) {
    m_impl->in.reset();
    ChildOutput output;
    drain(
        m_impl->out.get(), m_impl->err.get(), output.out, output.err, deadline,
        [&] {
            // A child that ended just now is reaped below all the same.
            if (!has_ended()) {
                terminate();
                output.ended_at_deadline = true;
            }
        },
        std::chrono::seconds(1));
    m_impl->out.reset();
    m_impl->err.reset();
    output.exit_code = wait();
    return output;
}

std::optional<int> ChildProcess::wait() {
    if (!m_impl->reaped) {
        int status = 0;
        while (::waitpid(m_impl->pid, &status, 0) == -1) {
            if (errno != EINTR) {
                throw_errno("waitpid");
            }
        }
        m_impl->record(status);
    }
    return m_impl->exit_code;
}

bool ChildProcess::has_ended() {
    if (m_impl->reaped) {
        return true;
    }
    int status = 0;
    pid_t result;
    while ((result = ::waitpid(m_impl->pid, &status, WNOHANG)) == -1) {
        if (errno != EINTR) {
            throw_errno("waitpid");
        }
    }
    if (result == 0) {
        return false;
    }
    m_impl->record(status);
    return true;
}

std::optional<int> ChildProcess::end_signal() const {
    return m_impl->end_signal;
}

void ChildProcess::terminate() {
    // Once reaped, the id may already belong to another process.
    if (m_impl->reaped) {
        return;
    }
    if (::kill(m_impl->pid, SIGKILL) != 0 && errno != ESRCH) {
        throw_errno("kill");
    }
}

void ChildProcess::suspend() {
    if (m_impl->reaped || m_impl->suspended) {
        return;
    }
    if (::kill(m_impl->pid, SIGSTOP) != 0) {
        if (errno == ESRCH) {
            return;
        }
        throw_errno("kill");
    }
    m_impl->suspended = true;
    // The signal only starts the stop; this waits until every thread has stopped (or the child
    // ended), leaving that state to be reaped as before.
    siginfo_t info{};
    while (::waitid(P_PID, static_cast<id_t>(m_impl->pid), &info, WSTOPPED | WEXITED | WNOWAIT) ==
           -1) {
        if (errno != EINTR) {
            throw_errno("waitid");
        }
    }
}

void ChildProcess::resume() {
    if (!m_impl->suspended) {
        return;
    }
    m_impl->suspended = false;
    if (m_impl->reaped) {
        return;
    }
    if (::kill(m_impl->pid, SIGCONT) != 0 && errno != ESRCH) {
        throw_errno("kill");
    }
}

} // namespace platform
