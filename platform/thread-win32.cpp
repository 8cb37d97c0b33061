#include "platform/thread.h"

#include "platform/common-win32.h"
#include "platform/fatal.h"

#include <cerrno>
#include <exception>
#include <process.h>
#include <vector>

namespace platform {
namespace {

// Thread descriptions arrived with Windows 10 1607; older systems and the mingw headers lack them,
// so both functions are looked up at run time.
using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);

FARPROC kernel_function(const char* name) {
    for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
        if (const HMODULE handle = GetModuleHandleW(module))
            if (const FARPROC function = GetProcAddress(handle, name))
                return function;
    }
    return nullptr;
}

template <class Function> Function lookup(const char* name) {
    // Through a plain pointer: a direct cast between function pointer types draws a warning.
    void* address = reinterpret_cast<void*>(kernel_function(name));
    return reinterpret_cast<Function>(address);
}

const SetDescription set_description = lookup<SetDescription>("SetThreadDescription");
const GetDescription get_description = lookup<GetDescription>("GetThreadDescription");

// A plain pointer: the list must not be a thread_local object with a destructor (see thread.h).
thread_local std::vector<void (*)()>* t_exit_cleanups = nullptr;

void run_exit_cleanups() {
    while (t_exit_cleanups != nullptr && !t_exit_cleanups->empty()) {
        void (*cleanup)() = t_exit_cleanups->back();
        t_exit_cleanups->pop_back();
        cleanup();
    }
    delete t_exit_cleanups;
    t_exit_cleanups = nullptr;
}

struct StartData {
    std::wstring name;
    std::function<void()> body;
};

unsigned __stdcall thread_main(void* argument) {
    std::unique_ptr<StartData> data(static_cast<StartData*>(argument));
    // The name is only a help for debuggers and reports: a system that cannot take it is fine.
    if (set_description != nullptr && !data->name.empty())
        set_description(GetCurrentThread(), data->name.c_str());
    if (fatal_endings_observed())
        win32::guarantee_stack_for_fatal_report();
    try {
        data->body();
    } catch (...) {
        // As for std::thread: an exception may not leave the thread.
        std::terminate();
    }
    data.reset();
    run_exit_cleanups();
    return 0;
}

bool is_thread_limit(DWORD error) {
    return error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY ||
           error == ERROR_MAX_THRDS_REACHED || error == ERROR_COMMITMENT_LIMIT ||
           error == ERROR_NO_SYSTEM_RESOURCES;
}

} // namespace

class Thread::Impl {
public:
    win32::Handle handle;
};

Thread Thread::start(std::string_view name, std::size_t stack_size, std::function<void()> body) {
    auto data = std::make_unique<StartData>(StartData{win32::widen(name), std::move(body)});
    if (stack_size > 0xFFFFFFFFu)
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "thread stack size too large");
    errno = 0;
    const uintptr_t started =
        _beginthreadex(nullptr, static_cast<unsigned>(stack_size), thread_main, data.get(),
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (started == 0) {
        const DWORD error = GetLastError();
        if (errno == EAGAIN || is_thread_limit(error))
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "cannot start thread " + std::string(name));
        throw win32::system_error(error, "cannot start thread " + std::string(name));
    }
    data.release(); // the thread owns it now
    auto impl = std::make_unique<Impl>();
    impl->handle = win32::Handle(reinterpret_cast<HANDLE>(started));
    return Thread(std::move(impl));
}

Thread::Thread() noexcept = default;
Thread::Thread(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other)
        m_impl = std::move(other.m_impl); // a thread still held here is detached
    return *this;
}
Thread::~Thread() = default;

bool Thread::joinable() const {
    return m_impl != nullptr;
}

void Thread::join() {
    if (!joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "thread is not joinable");
    if (WaitForSingleObject(m_impl->handle.get(), INFINITE) == WAIT_FAILED)
        win32::throw_last_error("cannot join thread");
    m_impl.reset();
}

void Thread::detach() {
    if (!joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "thread is not joinable");
    m_impl.reset(); // closing the handle leaves the thread running
}

void at_thread_exit(void (*cleanup)()) {
    if (t_exit_cleanups == nullptr)
        t_exit_cleanups = new std::vector<void (*)()>;
    t_exit_cleanups->push_back(cleanup);
}

std::uint64_t current_thread_id() {
    return GetCurrentThreadId();
}

std::optional<std::string> current_thread_name() {
    if (get_description == nullptr)
        return std::nullopt;
    PWSTR description = nullptr;
    if (!SUCCEEDED(get_description(GetCurrentThread(), &description)) || description == nullptr)
        return std::nullopt;
    std::wstring name(description);
    LocalFree(description);
    if (name.empty())
        return std::nullopt;
    return win32::narrow(name);
}

std::size_t current_thread_stack_size() {
    ULONG_PTR low = 0;
    ULONG_PTR high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::size_t>(high - low);
}

} // namespace platform
