// tamsa: messages between the agents of a coding assistant. Argument parsing and dispatch; the
// work is in tamsa_core.
#include "tamsa/bounded_read.h"
#include "tamsa/command_line.h"
#include "tamsa/data_home.h"
#include "tamsa/fault_injection.h"
#include "tamsa/hook_check.h"
#include "tamsa/limits.h"
#include "tamsa/listener.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"

#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/stdio.h"
#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

void print_out(std::string_view text) {
    platform::write_std(platform::StdStream::Out, text);
}

// Standard error is the last resort for reporting; if it fails there is nowhere left to say so.
void print_error_line(std::string_view text) {
    try {
        platform::write_std(platform::StdStream::Err, "tamsa: " + std::string(text) + "\n");
    } catch (...) {
    }
}

int listen(const tamsa::ListenCommand& command) {
    tamsa::run_listener(tamsa::locate_data_home(), command.options, print_out, print_error_line);
    return exit_ok;
}

int send(const tamsa::SendCommand& command) {
    std::string body = tamsa::read_stream_bounded(stdin, tamsa::limits::max_body_size);
    if (body.size() > tamsa::limits::max_body_size) {
        throw std::runtime_error("message body is larger than " +
                                 std::to_string(tamsa::limits::max_body_size) +
                                 " bytes; nothing was sent");
    }
    tamsa::Mailbox mailbox{tamsa::AgentPaths(tamsa::locate_data_home(), command.agent)};
    if (!mailbox.exists()) {
        throw std::runtime_error("agent " + command.agent + " has no mailbox; `tamsa poll " +
                                 command.agent + " listen --setup` creates it");
    }
    mailbox.send(command.sender, body);
    return exit_ok;
}

int stop(const tamsa::StopCommand& command) {
    tamsa::AgentPaths paths(tamsa::locate_data_home(), command.agent);
    std::optional<tamsa::SessionInfo> session = tamsa::read_session_info(paths);
    if (!session) {
        throw std::runtime_error("agent " + command.agent + " has no listener");
    }
    // A request to a listener that was killed would wait for a reader forever.
    if (!tamsa::listener_is_running(*session)) {
        throw std::runtime_error("agent " + command.agent + " has no running listener: pid " +
                                 std::to_string(session->pid) +
                                 " ended without withdrawing session " + session->session_id);
    }
    tamsa::request_stop(paths, session->session_id);
    // Return once the listener has ended, so that whoever stops it can go on at once. Its lock
    // tells, not its pid: the system drops the lock when the process ends, while the pid of an
    // ended child lingers until its parent reaps it.
    const auto deadline = std::chrono::steady_clock::now() + tamsa::limits::stop_wait;
    const std::string lock_path = platform::path_text(paths.listener_lock);
    while (!platform::FileLock::try_lock(lock_path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("listener pid " + std::to_string(session->pid) +
                                     " has not stopped yet; the request stays filed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return exit_ok;
}

// Always exits 0: a failing hook must not break the assistant. Any problem is one line on
// standard error.
int hook_check() {
    try {
        tamsa::HookInput input;
        input.payload = tamsa::read_stream_bounded(stdin, tamsa::limits::max_hook_payload_size);
        input.env_session_id = platform::get_env("TAMSA_SESSION_ID");
        tamsa::DeliveryReport report =
            tamsa::run_hook_check(tamsa::locate_data_home(), input, print_out);
        for (const std::string& problem : report.problems) {
            print_error_line("hook-check: " + problem);
        }
        if (!report.rejected.empty()) {
            print_error_line("hook-check: set aside " + std::to_string(report.rejected.size()) +
                             " malformed message(s) in the agent's rejected folder");
        }
    } catch (const std::exception& error) {
        print_error_line("hook-check: " + std::string(error.what()));
    } catch (...) {
        print_error_line("hook-check: unknown error");
    }
    return exit_ok;
}

struct Dispatch {
    int operator()(const tamsa::HelpCommand&) const {
        print_out(tamsa::help_text());
        return exit_ok;
    }
    int operator()(const tamsa::ListenCommand& command) const { return listen(command); }
    int operator()(const tamsa::SendCommand& command) const { return send(command); }
    int operator()(const tamsa::HookCheckCommand&) const { return hook_check(); }
    int operator()(const tamsa::StopCommand& command) const { return stop(command); }
};

} // namespace

int main(int argc, char** argv) {
    try {
        platform::set_binary_stdio();
        std::vector<std::string> args = platform::process_arguments(argc, argv);
        if (!args.empty()) {
            args.erase(args.begin());
        }
        tamsa::Command command;
        try {
            command = tamsa::parse_command_line(args);
        } catch (const tamsa::UsageError& error) {
            print_error_line(error.what());
            try {
                platform::write_std(platform::StdStream::Err, tamsa::usage_hint());
            } catch (...) {
            }
            return exit_usage;
        }
#ifdef TAMSA_FAULT_INJECTION
        tamsa::fault::Role role = tamsa::fault::Role::Other;
        if (std::holds_alternative<tamsa::ListenCommand>(command))
            role = tamsa::fault::Role::Listener;
        else if (std::holds_alternative<tamsa::HookCheckCommand>(command))
            role = tamsa::fault::Role::HookCheck;
        if (const std::optional<std::string> error = tamsa::fault::configure(role)) {
            print_error_line(*error);
            return exit_usage;
        }
#endif
        return std::visit(Dispatch{}, command);
    } catch (const std::exception& error) {
        print_error_line(error.what());
    } catch (...) {
        print_error_line("unknown error");
    }
    return exit_failure;
}
