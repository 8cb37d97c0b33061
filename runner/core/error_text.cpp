/*
 * Renders a system error as one line of text by taking its what() apart. The text before the
 * system's message becomes the context, and the code is looked up in a table of portable names for
 * the kind. Errors of the runner's own category leave early, before any of this.
 */
#include "runner/core/error_text.h"

#include "runner/core/io_error.h"
#include "runner/core/panic.h"
#include "runner/core/quoted.h"

#include <string_view>
#include <utility>

namespace runner {

namespace {

std::string_view kind_name(const std::error_code& code) {
    using std::errc;
    static constexpr std::pair<errc, std::string_view> names[] = {
        {errc::no_such_file_or_directory, "no_such_file_or_directory"},
        {errc::permission_denied, "permission_denied"},
        {errc::file_exists, "file_exists"},
        {errc::not_a_directory, "not_a_directory"},
        {errc::is_a_directory, "is_a_directory"},
        {errc::no_space_on_device, "no_space_on_device"},
        {errc::read_only_file_system, "read_only_file_system"},
        {errc::broken_pipe, "broken_pipe"},
        {errc::io_error, "io_error"},
        {errc::invalid_argument, "invalid_argument"},
        {errc::too_many_files_open, "too_many_files_open"},
        {errc::resource_unavailable_try_again, "resource_unavailable_try_again"},
        {errc::not_enough_memory, "not_enough_memory"},
        {errc::executable_format_error, "executable_format_error"},
        {errc::filename_too_long, "filename_too_long"},
        {errc::interrupted, "interrupted"},
        {errc::timed_out, "timed_out"},
        {errc::operation_not_permitted, "operation_not_permitted"},
        {errc::bad_file_descriptor, "bad_file_descriptor"},
        {errc::function_not_supported, "function_not_supported"},
    };
    for (const auto& [value, name] : names) {
        // Comparing with an errc asks the code's category for equivalence, not for equal numbers,
        // so several system codes can share a name: on Windows both 2 and 3 give
        // no_such_file_or_directory.
        if (code == value)
            return name;
    }
    return "other";
}

} // namespace

std::string debug_rendering(const std::system_error& error) {
    const std::error_code& code = error.code();
    // No system code: the kind and the failure's own text say it all.
    if (code.category() == io_error_category())
        return "{ kind: invalid_data, message: " + quoted(error.what()) + " }";
    const std::string message = code.message();
    // The standard library joins context and message with ": ". For "create log file: No such file
    // or directory", 42 - 25 - 2 leaves the 15 characters of the context. The size test must come
    // first, since the unsigned subtraction would wrap and compare() would throw. A what() with
    // another ending stays whole as the context.
    std::string context = error.what();
    if (context == message)
        context.clear();
    else if (context.size() >= message.size() + 2 &&
             context.compare(context.size() - message.size() - 2, std::string::npos,
                             ": " + message) == 0)
        context.resize(context.size() - message.size() - 2);

    std::string text = "{ ";
    if (!context.empty())
        text += "context: " + quoted(context) + ", ";
    text += "kind: " + std::string(kind_name(code)) + ", code: " + std::to_string(code.value()) +
            ", message: " + quoted(message) + " }";
    return text;
}

} // namespace runner
