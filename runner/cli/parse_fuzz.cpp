// libFuzzer target: the input, split at NUL bytes, is the argument list after the program path.
#include "runner/cli/parse.h"

#include "runner/core/env_names.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args = {"fuzz"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(std::move(current));
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(std::move(current));

    // Only the bootstrap variable is set, so that the unstable options are reachable; no
    // malformed variable is, so that no input can abort.
    const runner::cli::EnvLookup env = [](std::string_view name) -> std::optional<std::string> {
        if (name == runner::env::bootstrap)
            return std::string();
        return std::nullopt;
    };
    std::size_t written = 0;
    const runner::cli::OutputSink out = [&](std::string_view bytes) { written += bytes.size(); };

    const runner::ParseOutcome outcome = runner::cli::parse_command_line(args, env, out);
    // What the parser promises of its outcomes.
    if (const auto* options = std::get_if<runner::RunOptions>(&outcome)) {
        if (options->test_threads && *options->test_threads == 0)
            __builtin_trap();
        if (options->logfile.has_value() != (written > 0))
            __builtin_trap();
    } else if (const auto* error = std::get_if<runner::ParseError>(&outcome)) {
        if (error->message.empty() || written > 0)
            __builtin_trap();
    } else if (written == 0) {
        __builtin_trap();
    }
    return 0;
}
