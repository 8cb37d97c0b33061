#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Process-wide facts and actions.
namespace platform {

std::uint32_t current_process_id();

// The process arguments as UTF-8, the program path first. On Windows they come from the
// UTF-16 command line, a lone surrogate in its three-byte form (WTF-8, not valid UTF-8); on POSIX
// from argv unchanged. Either way an argument that is not text fails a UTF-8 check.
std::vector<std::string> process_arguments(int argc, char** argv);

// The process's arguments as the system started it, the program path first: what main received
// even when main hands the runner fewer (on Linux /proc/self/cmdline, on Windows the UTF-16 command
// line). For starting a copy of the process that builds the same things from its arguments.
std::vector<std::string> own_arguments();

// The absolute path of the running program's executable, as the system knows it
// (/proc/self/exe on Linux, GetModuleFileNameW on Windows). Throws std::system_error when the
// system cannot say.
std::string executable_path();

// An environment variable as UTF-8; nothing when it is unset or not valid text.
std::optional<std::string> get_env(std::string_view name);

// Removes a variable from the process's environment, so that the children it starts from now on
// do not inherit it. Not to be called while other threads read the environment.
void unset_env(std::string_view name);

// The user's home directory, when one is known (HOME, else USERPROFILE on Windows).
std::optional<std::string> home_directory();

// Fills `size` bytes with cryptographically strong random bytes: getrandom on POSIX; on Windows the
// processor's generator (RDRAND) where it works, else BCryptGenRandom, whose DLL is loaded only
// then.
void fill_random(void* buffer, std::size_t size);

// Ends the process at once without unwinding or running exit handlers: the fail-fast interrupt on
// Windows (exit status 0xC0000409); SIGABRT on POSIX, where an exit status cannot hold that value.
[[noreturn]] void fail_fast_abort();

// Puts standard input, output and error in binary mode (Windows), so that no carriage return is
// ever added to output and input arrives byte for byte (text mode would drop the carriage return
// of CR LF and end at a Ctrl-Z byte). Nothing to do on POSIX.
void set_binary_stdio();

} // namespace platform
