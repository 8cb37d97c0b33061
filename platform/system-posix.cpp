#include "platform/system.h"

#include "platform/fd-posix.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace platform {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

std::optional<std::string> password_file_home() {
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
    for (;;) {
        std::string buffer(size, '\0');
        passwd entry{};
        passwd* found = nullptr;
        const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && size < (std::size_t{1} << 20)) {
            size *= 2;
            continue;
        }
        // No entry, or no password database to ask: then no home directory is known.
        if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
            return std::nullopt;
        }
        std::string home(found->pw_dir);
        if (!is_utf8(home)) {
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

std::optional<std::string> get_env(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !is_utf8(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> home_directory() {
    if (auto home = get_env("HOME"); home && !home->empty()) {
        return home;
    }
    return password_file_home();
}

void fill_random(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    while (size > 0) {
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
