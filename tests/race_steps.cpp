/*
 * Supplies the single steps of a race: a reader copies a child's output into a StreamBuffer that
 * another thread can measure and copy meanwhile, and further helpers find the session id, send a
 * message and count a token in the text. Failures in reading the session, sending or copying the
 * buffer end the test at the caller's place, which is why `loc` is handed down. read_stream alone
 * stays silent and just stops.
 */
#include "tests/race_steps.h"

#include "tests/tool_launch.h"

#include "platform/file.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "runner/core/panic.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <optional>
#include <system_error>

namespace race {

void StreamBuffer::append_line(std::string_view line) {
    // Text and line feed go in under one lock, so that no copy falls between them.
    std::lock_guard lock(m_mutex);
    m_text.append(line);
    m_text.push_back('\n');
}

void StreamBuffer::append(std::string_view bytes) {
    std::lock_guard lock(m_mutex);
    m_text.append(bytes);
}

std::size_t StreamBuffer::size() {
    std::lock_guard lock(m_mutex);
    return m_text.size();
}

std::string StreamBuffer::copy(runner::SourcePlace loc) {
    try {
        std::lock_guard lock(m_mutex);
        return m_text;
    } catch (const std::system_error& error) {
        fail_with("stream buffer lock failed", error, loc);
    }
}

std::string unique_name(std::string_view prefix) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // The pid separates processes running at the same time, the clock separates calls within one
    // process.
    return std::string(prefix) + "_" + std::to_string(platform::current_process_id()) + "_" +
           std::to_string(nanos < 0 ? 0 : nanos);
}

namespace {

std::string read_whole_file(const std::string& path) {
    std::optional<std::string> text =
        platform::read_file(path, std::numeric_limits<std::size_t>::max());
    // A missing file becomes an exception like a failed read or invalid UTF-8, so the caller needs
    // one handler; read_session_id reports all three as "info.json missing".
    if (!text)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    if (!platform::utf8::is_valid(*text))
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence));
    return std::move(*text);
}

} // namespace

void read_stream(platform::ReadPipe& pipe, StreamBuffer& buffer, Capture capture) {
    // The part after the last line feed, carried over to the next chunk: "ab\ncd" and then "e\n"
    // give the lines "ab" and "cde". UTF-8 is checked on whole lines only, so a character cut by
    // the end of a chunk is not taken for an invalid one.
    std::string pending;
    char chunk[4096];
    const auto take_line = [&](std::string line) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!platform::utf8::is_valid(line))
            return false;
        buffer.append_line(line);
        return true;
    };
    try {
        for (;;) {
            const std::size_t n = pipe.read(chunk, sizeof chunk);
            if (n == 0)
                break;
            if (capture == Capture::Bytes) {
                buffer.append(std::string_view(chunk, n));
                continue;
            }
            pending.append(chunk, n);
            std::size_t start = 0;
            for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos;
                 start = lf + 1) {
                if (!take_line(pending.substr(start, lf - start)))
                    return;
            }
            // Done once a chunk, after all its lines are taken; `start` is then just past the last
            // line feed, or 0 when there was none.
            pending.erase(0, start);
        }
    } catch (const std::exception&) {
        // After a read error the unfinished line is dropped, unlike at the end of the output.
        return;
    }
    // Output that ends without a line feed still gives its last line, and append_line adds the
    // line feed.
    if (!pending.empty())
        take_line(std::move(pending));
}

std::string read_session_id(const std::string& info_path, runner::SourcePlace loc) {
    std::string text;
    try {
        text = read_whole_file(info_path);
    } catch (const std::exception& error) {
        fail_with("info.json missing", error, loc);
    }
    nlohmann::json info;
    try {
        info = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        fail_with("info.json parse", error, loc);
    }
    // The order matters: on an object that is not const, operator[] would insert a missing member
    // as null, so contains() comes first.
    if (!info.is_object() || !info.contains("session_id") || !info["session_id"].is_string())
        runner::panic("session_id field missing", loc);
    return info["session_id"].get<std::string>();
}

std::string info_json_path(const std::string& home, const std::string& agent) {
    return join_path(join_path(join_path(join_path(home, ".vorn"), "tamsary"), agent), "info.json");
}

SendResult send_message(const std::string& home, const std::string& agent, const std::string& body,
                        const std::string& sender, runner::SourcePlace loc) {
    const platform::ChildOutput output =
        run_with_input(tool_launch(home, {"send", agent, sender}, platform::StdioMode::Pipe), body,
                       {.spawn = "spawn send failed",
                        .stdin_missing = "deliver stdin missing",
                        .write = "write to deliver stdin failed",
                        .wait = "wait send failed"},
                       loc);
    return {output.exit_code.value_or(-1), platform::utf8::lossy(output.err)};
}

std::size_t count_occurrences(std::string_view text, std::string_view token) {
    std::size_t count = 0;
    // The step is the token's length, so "aa" is found twice in "aaaa", not three times. The token
    // must not be empty, or the search would stay where it is.
    for (std::size_t at = text.find(token); at != std::string_view::npos;
         at = text.find(token, at + token.size()))
        ++count;
    return count;
}

} // namespace race
