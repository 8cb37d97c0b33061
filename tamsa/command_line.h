#pragma once

#include "tamsa/listener.h"

#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace tamsa {

struct HelpCommand {};
struct ListenCommand {
    ListenOptions options;
};
struct SendCommand {
    std::string agent;
    std::string sender;
};
struct HookCheckCommand {};
struct StopCommand {
    std::string agent;
};

using Command =
    std::variant<HelpCommand, ListenCommand, SendCommand, HookCheckCommand, StopCommand>;

// A command line the tool refuses; nothing has been touched when it is thrown.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name, names included (names.h). Throws UsageError.
Command parse_command_line(const std::vector<std::string>& args);

// The --help text.
std::string help_text();

// The short text that follows a usage error on standard error.
std::string usage_hint();

} // namespace tamsa
