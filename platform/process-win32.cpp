#include "platform/process.h"

#include "platform/common-win32.h"
#include "platform/process-common.h"

#include <tlhelp32.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <exception>
#include <thread>

namespace platform {
namespace {

using win32::Handle;

class PipeReader final : public ReadPipe {
public:
    explicit PipeReader(Handle handle) : m_handle(std::move(handle)) {}

    std::size_t read(char* buffer, std::size_t size) override {
        if (size == 0)
            return 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(m_handle.get(), buffer, chunk, &got, nullptr)) {
                const DWORD error = GetLastError();
                if (error == ERROR_BROKEN_PIPE)
                    return 0;
                throw win32::system_error(error, "cannot read from the child's pipe");
            }
            // A zero-byte write by the child completes a read with nothing; only a closed pipe
            // ends the output.
            if (got > 0)
                return got;
        }
    }

    // Reads what has arrived without waiting; false once the pipe has closed.
    bool read_available(std::string& text) {
        DWORD available = 0;
        if (!PeekNamedPipe(m_handle.get(), nullptr, 0, nullptr, &available, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE)
                return false;
            throw win32::system_error(error, "cannot read from the child's pipe");
        }
        if (available > 0) {
            const std::size_t at = text.size();
            text.resize(at + available);
            text.resize(at + read(text.data() + at, available));
        }
        return true;
    }

private:
    Handle m_handle;
};

class PipeWriter final : public WritePipe {
public:
    explicit PipeWriter(Handle handle) : m_handle(std::move(handle)) {}

    void write_all(std::string_view bytes) override {
        win32::write_all(m_handle.get(), bytes, "cannot write to the child's pipe");
    }

private:
    Handle m_handle;
};

// One standard stream of the child: the handle it inherits and, for a pipe, the parent's end.
struct ChildStream {
    Handle child_end;
    Handle parent_end;
};

Handle inheritable_duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        win32::throw_last_error("cannot hand a standard stream to the child");
    return Handle(copy);
}

// A pipe whose read end (when `child_reads`) or write end the child inherits; the other end is
// the parent's when `keep_parent_end`, else closed at once.
ChildStream make_pipe(bool child_reads, bool keep_parent_end) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 64 * 1024))
        win32::throw_last_error("cannot create a pipe");
    Handle read_handle(read_end);
    Handle write_handle(write_end);
    ChildStream stream;
    stream.child_end = std::move(child_reads ? read_handle : write_handle);
    if (keep_parent_end)
        stream.parent_end = std::move(child_reads ? write_handle : read_handle);
    if (!SetHandleInformation(stream.child_end.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        win32::throw_last_error("cannot make a pipe end inheritable");
    return stream;
}

ChildStream make_stream(StdioMode mode, DWORD std_id) {
    ChildStream stream;
    switch (mode) {
    case StdioMode::Inherit:
    case StdioMode::ParentStderr: {
        // A duplicate of our own handle: inheritable whatever the original is, and distinct per
        // stream, as the handle list requires.
        const HANDLE own =
            GetStdHandle(mode == StdioMode::ParentStderr ? STD_ERROR_HANDLE : std_id);
        if (Handle::valid(own))
            stream.child_end = inheritable_duplicate(own);
        break;
    }
    case StdioMode::Null: {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        stream.child_end = Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                              OPEN_EXISTING, 0, nullptr));
        if (!stream.child_end)
            win32::throw_last_error("cannot open the null device");
        break;
    }
    case StdioMode::Pipe:
    case StdioMode::ClosedPipe:
        stream = make_pipe(std_id == STD_INPUT_HANDLE, mode == StdioMode::Pipe);
        break;
    }
    return stream;
}

// A side pipe: the child's end, inheritable, and the parent's.
ChildStream make_side_pipe(SidePipe direction) {
    return make_pipe(direction == SidePipe::ToChild, true);
}

// Quoting that the C runtime's argument parser undoes exactly: backslashes are literal except
// before a double quote, where they escape in pairs.
void append_argument(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (auto it = arg.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != arg.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == arg.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
            line += L'"';
        } else {
            line.append(backslashes, L'\\');
            line += *it;
        }
    }
    line += L'"';
}

std::wstring command_line(const std::wstring& program, const std::vector<std::string>& args) {
    // The program name is parsed by rules of its own: quotes delimit it and nothing escapes, so
    // it is always quoted and may not hold a quote.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::string& arg : args) {
        line += L' ';
        append_argument(line, win32::widen_wtf8(arg));
    }
    return line;
}

std::wstring_view variable_name(std::wstring_view entry) {
    // Names of the hidden per-drive variables start with '=' ("=C:=C:\dir").
    return entry.substr(0, entry.find(L'=', 1));
}

int compare_names(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE);
}

// The inherited environment with the given variables replaced, sorted by name without regard to
// case as CreateProcess expects, in the UTF-16 block form.
std::wstring environment_block(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::vector<std::wstring> entries;
    {
        wchar_t* block = GetEnvironmentStringsW();
        if (block == nullptr)
            win32::throw_last_error("cannot read the environment");
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
            entries.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        detail::check_environment_entry(name, value);
        const std::wstring wide_name = win32::widen(name);
        std::erase_if(entries, [&](const std::wstring& entry) {
            return compare_names(variable_name(entry), wide_name) == CSTR_EQUAL;
        });
        entries.push_back(wide_name + L'=' + win32::widen(value));
    }
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return compare_names(variable_name(a), variable_name(b)) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& entry : entries) {
        block += entry;
        block += L'\0';
    }
    if (entries.empty())
        block += L'\0';
    block += L'\0';
    return block;
}

// The attribute list that limits what the child inherits to its own three standard handles, so
// that pipes made for other children at the same moment, on other threads, stay out of it.
class InheritList {
public:
    explicit InheritList(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<std::max_align_t[]>(size / sizeof(std::max_align_t) + 1);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size))
            win32::throw_last_error("cannot prepare the handle list");
        m_initialized = true;
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                       m_handles.data(), m_handles.size() * sizeof(HANDLE), nullptr,
                                       nullptr))
            win32::throw_last_error("cannot prepare the handle list");
    }
    InheritList(const InheritList&) = delete;
    InheritList& operator=(const InheritList&) = delete;
    ~InheritList() {
        if (m_initialized)
            DeleteProcThreadAttributeList(m_list);
    }

    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::unique_ptr<std::max_align_t[]> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    bool m_initialized = false;
};

std::optional<int> exit_code_of(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code))
        win32::throw_last_error("cannot read the child's exit code");
    // Exit codes such as 0xC0000409 read as negative numbers, as a signed 32-bit code should.
    return static_cast<int>(code);
}

} // namespace

class ChildProcess::Impl {
public:
    Handle process;
    DWORD pid = 0;
    std::unique_ptr<WritePipe> in;
    std::unique_ptr<ReadPipe> out;
    std::unique_ptr<ReadPipe> err;
    std::vector<std::unique_ptr<WritePipe>> side_writers;
    std::vector<std::unique_ptr<ReadPipe>> side_readers;
    bool reaped = false;
    std::optional<int> exit_code;
    // The threads suspend() holds, each suspended once by it.
    std::vector<Handle> suspended_threads;
    bool suspended = false;

    void reap() {
        exit_code = exit_code_of(process.get());
        reaped = true;
    }
};

ChildProcess ChildProcess::start(const ProcessLaunch& launch) {
    std::wstring program = win32::widen(launch.program);
    if (program.find(L'"') != std::wstring::npos)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "invalid program path " + launch.program);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring line = command_line(program, launch.args);

    ChildStream in = make_stream(launch.stdin_mode, STD_INPUT_HANDLE);
    ChildStream out = make_stream(launch.stdout_mode, STD_OUTPUT_HANDLE);
    ChildStream err = make_stream(launch.stderr_mode, STD_ERROR_HANDLE);

    std::vector<HANDLE> inherited;
    for (const ChildStream* stream : {&in, &out, &err})
        if (stream->child_end)
            inherited.push_back(stream->child_end.get());
    // Inherited handles keep their values in the child, which reads them from the variable.
    std::vector<ChildStream> side;
    std::string side_value;
    for (const SidePipe direction : launch.side_pipes) {
        side.push_back(make_side_pipe(direction));
        inherited.push_back(side.back().child_end.get());
        if (!side_value.empty())
            side_value += ',';
        side_value += std::to_string(reinterpret_cast<std::uintptr_t>(side.back().child_end.get()));
    }
    std::vector<std::pair<std::string, std::string>> env = launch.env;
    if (!launch.side_pipes.empty())
        env.emplace_back(launch.side_pipes_env, side_value);
    std::wstring environment = environment_block(env);

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof(info);
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = in.child_end.get();
    info.StartupInfo.hStdOutput = out.child_end.get();
    info.StartupInfo.hStdError = err.child_end.get();
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    std::optional<InheritList> inherit_list;
    if (!inherited.empty()) {
        inherit_list.emplace(inherited);
        info.lpAttributeList = inherit_list->get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // Wine now and then answers a start with ERROR_INTERNAL_ERROR while many processes start at
    // once, and the same start succeeds when tried again; nothing was started by the failed call.
    // The command line is built again for each try, since CreateProcessW may write into it.
    PROCESS_INFORMATION created{};
    constexpr int tries = 5;
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                           flags, environment.data(), nullptr, &info.StartupInfo, &created))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_INTERNAL_ERROR || attempt == tries)
            throw win32::system_error(error, "cannot start " + launch.program);
        Sleep(static_cast<DWORD>(10 * attempt));
        line = command_line(program, launch.args);
    }
    CloseHandle(created.hThread);

    auto impl = std::make_unique<Impl>();
    impl->process = Handle(created.hProcess);
    impl->pid = created.dwProcessId;
    if (in.parent_end)
        impl->in = std::make_unique<PipeWriter>(std::move(in.parent_end));
    if (out.parent_end)
        impl->out = std::make_unique<PipeReader>(std::move(out.parent_end));
    if (err.parent_end)
        impl->err = std::make_unique<PipeReader>(std::move(err.parent_end));
    impl->side_writers.resize(side.size());
    impl->side_readers.resize(side.size());
    for (std::size_t i = 0; i < side.size(); ++i) {
        if (launch.side_pipes[i] == SidePipe::ToChild)
            impl->side_writers[i] = std::make_unique<PipeWriter>(std::move(side[i].parent_end));
        else
            impl->side_readers[i] = std::make_unique<PipeReader>(std::move(side[i].parent_end));
    }
    // The child's ends close here, so that reading our ends sees the end once the child exits.
    return ChildProcess(std::move(impl));
}

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;
ChildProcess::~ChildProcess() {
    if (m_impl && m_impl->suspended) {
        try {
            resume();
        } catch (...) {
        }
    }
}

std::uint32_t ChildProcess::pid() const {
    return m_impl->pid;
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

ChildOutput ChildProcess::collect() {
    m_impl->in.reset();
    ChildOutput output;
    std::exception_ptr err_failure;
    std::thread err_reader;
    if (m_impl->err) {
        err_reader = std::thread([&] {
            try {
                output.err = m_impl->err->read_all();
            } catch (...) {
                err_failure = std::current_exception();
            }
        });
    }
    try {
        if (m_impl->out)
            output.out = m_impl->out->read_all();
    } catch (...) {
        if (err_reader.joinable())
            err_reader.join();
        throw;
    }
    if (err_reader.joinable())
        err_reader.join();
    if (err_failure)
        std::rethrow_exception(err_failure);
    m_impl->out.reset();
    m_impl->err.reset();
    output.exit_code = wait();
    return output;
}

ChildOutput ChildProcess::collect_until(std::chrono::steady_clock::time_point deadline) {
    using Clock = std::chrono::steady_clock;
    m_impl->in.reset();
    ChildOutput output;
    // Anonymous pipes cannot be waited on with a time limit: both are looked at in turn, with a
    // pause of a few milliseconds when neither had anything.
    std::array<PipeReader*, 2> pipes{static_cast<PipeReader*>(m_impl->out.get()),
                                     static_cast<PipeReader*>(m_impl->err.get())};
    const std::array<std::string*, 2> texts{&output.out, &output.err};
    std::optional<Clock::time_point> grace_end;
    while (pipes[0] != nullptr || pipes[1] != nullptr) {
        bool got = false;
        for (std::size_t i = 0; i < pipes.size(); ++i) {
            if (pipes[i] == nullptr)
                continue;
            const std::size_t before = texts[i]->size();
            if (!pipes[i]->read_available(*texts[i]))
                pipes[i] = nullptr;
            got = got || texts[i]->size() > before;
        }
        const auto now = Clock::now();
        if (grace_end && now >= *grace_end)
            break; // what holds the pipes open is not the child
        if (!grace_end && now >= deadline) {
            if (!has_ended()) {
                terminate();
                output.ended_at_deadline = true;
            }
            grace_end = now + std::chrono::seconds(1);
        }
        if (!got)
            Sleep(5);
    }
    m_impl->out.reset();
    m_impl->err.reset();
    output.exit_code = wait();
    return output;
}

std::optional<int> ChildProcess::wait() {
    if (!m_impl->reaped) {
        if (WaitForSingleObject(m_impl->process.get(), INFINITE) == WAIT_FAILED)
            win32::throw_last_error("cannot wait for the child");
        m_impl->reap();
    }
    return m_impl->exit_code;
}

bool ChildProcess::has_ended() {
    if (m_impl->reaped)
        return true;
    switch (WaitForSingleObject(m_impl->process.get(), 0)) {
    case WAIT_OBJECT_0:
        m_impl->reap();
        return true;
    case WAIT_TIMEOUT:
        return false;
    default:
        win32::throw_last_error("cannot check on the child");
    }
}

std::optional<int> ChildProcess::end_signal() const {
    return std::nullopt;
}

void ChildProcess::terminate() {
    if (m_impl->reaped)
        return;
    if (!TerminateProcess(m_impl->process.get(), 1)) {
        const DWORD error = GetLastError();
        // A child that has ended already refuses (access denied); that is not a failure.
        if (WaitForSingleObject(m_impl->process.get(), 0) == WAIT_OBJECT_0)
            return;
        throw win32::system_error(error, "cannot terminate the child");
    }
}

namespace {

// Suspends each thread of the process that is not in `held` yet and adds it there; answers
// whether it found any.
bool suspend_new_threads(DWORD pid, std::vector<Handle>& held) {
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        win32::throw_last_error("cannot list the child's threads");
    std::vector<DWORD> held_ids;
    for (const Handle& thread : held)
        held_ids.push_back(GetThreadId(thread.get()));
    bool found = false;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != pid ||
            std::find(held_ids.begin(), held_ids.end(), entry.th32ThreadID) != held_ids.end())
            continue;
        Handle thread(
            OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                       entry.th32ThreadID));
        if (!thread)
            continue; // it has ended since the snapshot
        if (SuspendThread(thread.get()) == static_cast<DWORD>(-1))
            continue;
        // SuspendThread only asks; reading the context waits until the thread has stopped.
        CONTEXT context{};
        context.ContextFlags = CONTEXT_CONTROL;
        GetThreadContext(thread.get(), &context);
        held.push_back(std::move(thread));
        found = true;
    }
    return found;
}

} // namespace

void ChildProcess::suspend() {
    if (m_impl->reaped || m_impl->suspended)
        return;
    m_impl->suspended = true;
    try {
        // A thread started while the list was read is caught by the next reading; a process whose
        // threads are all held starts no more.
        while (suspend_new_threads(m_impl->pid, m_impl->suspended_threads)) {
        }
    } catch (...) {
        resume();
        throw;
    }
}

void ChildProcess::resume() {
    if (!m_impl->suspended)
        return;
    m_impl->suspended = false;
    std::vector<Handle> threads = std::move(m_impl->suspended_threads);
    m_impl->suspended_threads.clear();
    DWORD failure = ERROR_SUCCESS;
    for (const Handle& thread : threads)
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1) && failure == ERROR_SUCCESS)
            failure = GetLastError();
    if (failure != ERROR_SUCCESS && !has_ended())
        throw win32::system_error(failure, "cannot resume the child");
}

} // namespace platform
