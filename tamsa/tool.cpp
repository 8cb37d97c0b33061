#include "tamsa/tool.h"

#include "tamsa/bounded_read.h"
#include "tamsa/command_line.h"
#include "tamsa/data_home.h"
#include "tamsa/fault_injection.h"
#include "tamsa/folder_trust.h"
#include "tamsa/hook_check.h"
#include "tamsa/limits.h"
#include "tamsa/listener.h"
#include "tamsa/mailbox.h"
#include "tamsa/session_info.h"
#include "tamsa/stop_request.h"
#include "tamsa/visible_text.h"

#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/stdio.h"
#include "platform/system.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <thread>
#include <variant>

namespace tamsa {

namespace {

// Standard error is the last resort for reporting; if it fails there is nowhere left to say so.
void report_raw(const ToolIo& io, std::string_view text) {
    // run_tool reports from inside its catch handlers, so an exception let through here would
    // leave run_tool instead of becoming an exit status.
    try {
        io.err(text);
    } catch (...) {
    }
}

// One line whatever `text` holds: the names and paths in it are quoted where they are put in, and
// a control character that slipped through all the same (in a system's message, say) is shown
// as an escape, so that nothing read from the disk can end the line or drive the terminal.
void report_line(const ToolIo& io, std::string_view text) {
    std::string line = "tamsa: ";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char hex[] = "0123456789abcdef";
            line += "\\u00";
            line += hex[byte >> 4];
            line += hex[byte & 0xf];
        } else {
            line += c;
        }
    }
    line += '\n';
    report_raw(io, line);
}

int run_listen(const ToolIo& io, const ListenCommand& command) {
    if (fault::active(fault::Point::BufferedStream)) {
        // As a C stream on a pipe does: written when 4 KiB have gathered, and at the end.
        std::string buffer;
        const auto flush = [&] {
            if (!buffer.empty())
                io.out(buffer);
            buffer.clear();
        };
        const MessageSink buffered = [&](std::string_view text) {
            buffer += text;
            if (buffer.size() >= 4096)
                flush();
        };
        try {
            run_listener(io.data_home(), command.options, buffered,
                         [&io](std::string_view line) { report_line(io, line); });
        } catch (...) {
            flush();
            throw;
        }
        flush();
        return exit_ok;
    }
    run_listener(
        io.data_home(), command.options, io.out,
        [&io](std::string_view line) { report_line(io, line); }, io.out_backlog);
    return exit_ok;
}

int run_send(const ToolIo& io, const SendCommand& command) {
    std::string body = io.read_input(limits::max_body_size);
    if (body.size() > limits::max_body_size) {
        throw std::runtime_error("message body is larger than " +
                                 std::to_string(limits::max_body_size) +
                                 " bytes; nothing was sent");
    }
    if (fault::active(fault::Point::TrimBody))
        body.erase(body.find_last_not_of(" \t\r\n") + 1);
    if (fault::active(fault::Point::NulCut))
        body = std::string(body.c_str());
    Mailbox mailbox{AgentPaths(io.data_home(), command.agent)};
    check_agent_folders(mailbox.paths());
    check_no_agent_differing_in_case(mailbox.paths());
    if (!mailbox.exists()) {
        throw std::runtime_error("agent " + command.agent + " has no mailbox; `tamsa poll " +
                                 command.agent + " listen --setup` creates it");
    }
    mailbox.send(command.sender, body);
    return exit_ok;
}

int run_stop(const ToolIo& io, const StopCommand& command) {
    AgentPaths paths(io.data_home(), command.agent);
    check_agent_folders(paths);
    check_no_agent_differing_in_case(paths);
    std::optional<SessionInfo> session = read_session_info(paths);
    if (!session) {
        throw std::runtime_error("agent " + command.agent + " has no listener");
    }
    // A request to a listener that was killed would wait for a reader forever.
    if (!listener_is_running(*session)) {
        throw std::runtime_error("agent " + command.agent + " has no running listener: pid " +
                                 std::to_string(session->pid) +
                                 " ended without withdrawing session " + session->session_id);
    }
    request_stop(paths, session->session_id);
    if (fault::active(fault::Point::StopReturnsEarly))
        return exit_ok;
    // Return once the listener has ended, so that whoever stops it can go on at once. Its lock
    // tells, not its pid: the system drops the lock when the process ends, while the pid of an
    // ended child lingers until its parent reaps it.
    const auto deadline = std::chrono::steady_clock::now() + limits::stop_wait;
    const std::string lock_path = platform::path_text(paths.listener_lock);
    while (!platform::FileLock::try_lock(lock_path)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("listener pid " + std::to_string(session->pid) +
                                     " has not stopped yet; the request stays filed");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (fault::active(fault::Point::StopExit1))
        return exit_failure;
    return exit_ok;
}

// Always exits 0: a failing hook must not break the assistant. Any problem is one line on
// standard error.
int run_hook(const ToolIo& io) {
    try {
        HookInput input;
        input.payload = io.read_input(limits::max_hook_payload_size);
        input.env_session_id = io.env("TAMSA_SESSION_ID");
        DeliveryReport delivered = run_hook_check(io.data_home(), input, io.out);
        for (const std::string& problem : delivered.problems) {
            report_line(io, "hook-check: " + problem);
        }
        if (fault::active(fault::Point::ChattyHook) && delivered.delivered > 0)
            report_line(io, "hook-check: delivered " + std::to_string(delivered.delivered) +
                                " message(s)");
        if (!delivered.rejected.empty()) {
            report_line(io, "hook-check: set aside " + std::to_string(delivered.rejected.size()) +
                                " malformed message(s) in the agent's rejected folder");
        }
        if (fault::active(fault::Point::HookExit1Idle) && delivered.delivered == 0)
            return exit_failure;
    } catch (const std::exception& error) {
        report_line(io, "hook-check: " + std::string(error.what()));
    } catch (...) {
        report_line(io, "hook-check: unknown error");
    }
    return exit_ok;
}

// std::visit needs a call that fits each alternative of Command, so a new command without an
// overload here does not compile.
struct CommandDispatch {
    const ToolIo& io;
    int operator()(const HelpCommand&) const {
        io.out(help_text());
        return exit_ok;
    }
    int operator()(const ListenCommand& command) const { return run_listen(io, command); }
    int operator()(const SendCommand& command) const { return run_send(io, command); }
    int operator()(const HookCheckCommand&) const { return run_hook(io); }
    int operator()(const StopCommand& command) const { return run_stop(io, command); }
};

} // namespace

ToolIo process_io(int argc, char** argv) {
    ToolIo io;
    io.start = [argc, argv] {
        platform::set_binary_stdio();
        std::vector<std::string> args = platform::process_arguments(argc, argv);
        if (!args.empty()) {
            args.erase(args.begin());
        }
        return args;
    };
    io.read_input = [](std::size_t limit) { return read_stream_bounded(stdin, limit); };
    // On a terminal a body's control characters would act instead of showing; elsewhere (a pipe,
    // a file) a machine reads the bytes as sent.
    io.out = [console = platform::is_console(platform::StdStream::Out)](std::string_view text) {
        if (console) {
            platform::write_std(platform::StdStream::Out, visible_controls(text));
        } else {
            platform::write_std(platform::StdStream::Out, text);
        }
    };
    io.err = [](std::string_view text) { platform::write_std(platform::StdStream::Err, text); };
    io.out_backlog = [] { return platform::output_backlog(); };
    io.env = [](std::string_view name) { return platform::get_env(name); };
    io.data_home = [] { return locate_data_home(); };
    return io;
}

int run_tool(const ToolIo& io) {
    try {
        Command command;
        try {
            command = parse_command_line(io.start());
        } catch (const UsageError& error) {
            report_line(io, error.what());
            report_raw(io, usage_hint());
            return exit_usage;
        }
        fault::Role role = fault::Role::Other;
        if (std::holds_alternative<ListenCommand>(command))
            role = fault::Role::Listener;
        else if (std::holds_alternative<HookCheckCommand>(command))
            role = fault::Role::HookCheck;
        else if (std::holds_alternative<StopCommand>(command))
            role = fault::Role::Stop;
        if (const std::optional<std::string> error = fault::configure(role)) {
            report_line(io, *error);
            return exit_usage;
        }
        return std::visit(CommandDispatch{io}, command);
    } catch (const std::exception& error) {
        report_line(io, error.what());
    } catch (...) {
        report_line(io, "unknown error");
    }
    return exit_failure;
}

} // namespace tamsa
