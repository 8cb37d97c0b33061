/*
 * Implements the process-wide queries and actions with POSIX calls and, for the process's own
 * arguments and executable path, Linux's /proc/self. Calls whose result size is not known
 * beforehand are repeated with a larger buffer, and text from the environment or the password
 * database is returned only when it is valid UTF-8. Apart from those absent values, failures are
 * thrown as exceptions.
 */
#include "platform/system.h"

#include "platform/utf8.h"

#include "platform/fd-posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::string> password_file_home() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
    for (;;) {
        std::string buffer(size, '\0');
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        // ERANGE means that the buffer was too small. Starting from 16384, it doubles up to 1 MiB;
        // ERANGE at that size counts as having no entry.
        if (error == ERANGE && size < (std::size_t{1} << 20)) {
            size *= 2;
            continue;
        }
        // No entry, or no password database to ask: then no home directory is known.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        // pw_dir points into buffer, which ends with this pass of the loop, so the text is copied.
        std::string home(found->pw_dir);
        if (!utf8::is_valid(home)) {
            return std::nullopt;
        }
        return home;
    }
}

} // namespace

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::vector<std::string> process_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

std::vector<std::string> own_arguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    // Each argument ends with a NUL, so empty ones survive: "prog\0\0x\0" gives "prog", "" and
    // "x". A file that cannot be opened gives none, which the check below reports.
    for (std::string argument; std::getline(in, argument, '\0');)
        arguments.push_back(argument);
    if (arguments.empty())
        throw std::system_error(ENOENT, std::system_category(), "read /proc/self/cmdline");
    return arguments;
}

std::string executable_path() {
    std::string path(256, '\0');
    for (;;) {
        // readlink adds no terminator and does not tell when it cuts the path. With 256 bytes, a
        // length of 255 is accepted, while 256 leads to another try with 512.
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            throw std::system_error(errno, std::generic_category(),
                                    "cannot read the executable's path from /proc/self/exe");
        // A result that fills the buffer may have been cut short.
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void unset_env(std::string_view name) {
    if (::unsetenv(std::string(name).c_str()) != 0)
        posix::throw_errno("unsetenv");
}

std::optional<std::string> get_env(std::string_view name) {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !utf8::is_valid(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> home_directory() {
    // An unset, empty or non-UTF-8 HOME falls through to the password database.
    if (auto home = get_env("HOME"); home && !home->empty()) {
        return home;
    }
    return password_file_home();
}

void fill_random(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal before any,
        // so the loop goes on until the buffer is full.
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            posix::throw_errno("getrandom");
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

// abort() raises SIGABRT; a handler that someone installed for it is put back to the default
// first, so that nothing runs and the process ends with that signal.
void fail_fast_abort() {
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void set_binary_stdio() {}

} // namespace platform
