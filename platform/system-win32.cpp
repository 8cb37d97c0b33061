#include "platform/system.h"

#include "platform/common-win32.h"
#include "platform/random-win32.h"

#include <bcrypt.h>
#include <cerrno>
#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <immintrin.h>
#include <io.h>

// The C runtime's own split of the UTF-16 command line (msvcrt.dll exports it; mingw's headers do
// not declare it).
extern "C" {
struct _startupinfo {
    int newmode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                   _startupinfo* startup);
}

namespace platform {

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    // argv holds the arguments in the ANSI code page, which cannot hold every character; the
    // runtime's UTF-16 arguments can. They come from the C runtime already loaded rather than from
    // shell32, whose load (with user32 and gdi32 behind it) is most of a process's start-up under
    // Wine. A lone surrogate keeps its own bytes (not UTF-8), so that the caller rejects it as it
    // rejects invalid bytes on POSIX.
    int count = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    _startupinfo startup{};
    if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(win32::narrow_wtf8(wide[i]));
    return arguments;
}

std::vector<std::string> own_arguments() {
    // process_arguments reads the runtime's UTF-16 arguments, which main's argc and argv do not
    // change.
    return process_arguments(0, nullptr);
}

std::string executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                    "cannot get the executable's path");
        // A path that fills the buffer was cut short (ERROR_INSUFFICIENT_BUFFER).
        if (length < path.size()) {
            path.resize(length);
            return win32::narrow(path);
        }
        path.resize(path.size() * 2);
    }
}

void unset_env(std::string_view name) {
    const std::wstring wide = win32::widen(name);
    // Both the system's block, which children inherit, and the C runtime's copy.
    if (!SetEnvironmentVariableW(wide.c_str(), nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
        win32::throw_last_error("cannot remove an environment variable");
    _wputenv_s(wide.c_str(), L"");
}

std::optional<std::string> get_env(std::string_view name) {
    std::wstring wide_name;
    try {
        wide_name = win32::widen(name);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                   static_cast<DWORD>(value.size()));
        if (size == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::string(); // set and empty
        }
        if (size < value.size()) {
            value.resize(size);
            break;
        }
        value.resize(size); // the size needed, terminator included
    }
    try {
        return win32::narrow(value, true);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::optional<std::string> home_directory() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        if (auto value = get_env(name); value && !value->empty())
            return value;
    }
    return std::nullopt;
}

namespace win32 {

namespace {

bool processor_has_rdrand() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_RDRND) != 0;
}

// Intel's guidance: a few retries when the generator is momentarily drained; failing ten times in
// a row means that it is broken.
__attribute__((target("rdrnd"))) bool rdrand_word(unsigned long long& word) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (_rdrand64_step(&word) != 0)
            // Some AMD processors answer all ones, reporting success, once their generator has
            // failed (after a resume from sleep, with some firmware).
            return word != ~0ull;
    }
    return false;
}

using GenRandom = NTSTATUS(WINAPI*)(BCRYPT_ALG_HANDLE, PUCHAR, ULONG, ULONG);

// bcrypt.dll is loaded at the first call instead of with the program: under Wine its start-up
// (the crypto library behind it) took 5 ms, an eighth of a process's start there.
GenRandom system_generator() {
    static const GenRandom generator = [] {
        HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr)
            throw_last_error("cannot load bcrypt.dll for random bytes");
        auto* found = reinterpret_cast<GenRandom>(
            reinterpret_cast<void (*)()>(GetProcAddress(module, "BCryptGenRandom")));
        if (found == nullptr)
            throw_last_error("bcrypt.dll has no BCryptGenRandom");
        return found;
    }();
    return generator;
}

} // namespace

bool fill_random_from_processor(void* buffer, std::size_t size) {
    static const bool available = processor_has_rdrand();
    if (!available)
        return false;
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        unsigned long long word = 0;
        if (!rdrand_word(word))
            return false;
        const std::size_t chunk = std::min(size, sizeof word);
        std::memcpy(bytes, &word, chunk);
        bytes += chunk;
        size -= chunk;
    }
    return true;
}

void fill_random_from_system(void* buffer, std::size_t size) {
    const GenRandom generate = system_generator();
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const auto chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
        const NTSTATUS status = generate(nullptr, bytes, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            throw std::system_error(static_cast<int>(status), std::system_category(),
                                    "BCryptGenRandom failed");
        bytes += chunk;
        size -= chunk;
    }
}

} // namespace win32

void fill_random(void* buffer, std::size_t size) {
    if (!win32::fill_random_from_processor(buffer, size))
        win32::fill_random_from_system(buffer, size);
}

[[noreturn]] void fail_fast_abort() {
    // __fastfail(FAST_FAIL_FATAL_APP_EXIT), which the mingw headers lack: the kernel ends the
    // process at once with STATUS_STACK_BUFFER_OVERRUN, skipping every handler.
    asm volatile("int $0x29" ::"c"(7));
    TerminateProcess(GetCurrentProcess(), 0xC0000409);
    __builtin_unreachable();
}

void set_binary_stdio() {
    for (FILE* stream : {stdin, stdout, stderr}) {
        const int fd = _fileno(stream);
        if (fd < 0)
            continue; // no such stream in this process
        if (_setmode(fd, _O_BINARY) == -1 && errno != EBADF)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot put a standard stream in binary mode");
    }
}

} // namespace platform
