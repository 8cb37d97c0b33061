#include "runner/core/checks.h"

#include "runner/core/current_test.h"

#include <algorithm>

namespace runner {

namespace {

bool continues_a_character(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// "assertion `{condition}` failed", then ": {message}" when there is one.
std::string failure_head(std::string_view condition, std::string_view message) {
    std::string text = "assertion `";
    text += condition;
    text += "` failed";
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    return text;
}

// The first byte at which the two texts differ (the shorter one's length when it starts the other).
std::size_t first_difference(std::string_view a, std::string_view b) {
    return static_cast<std::size_t>(
        std::mismatch(a.begin(),
                      a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())),
                      b.begin())
            .first -
        a.begin());
}

// What a thrown value says of itself: its type, and its text when it has one.
std::string thrown_text(const std::exception_ptr& thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
        const char* what = error.what();
        return "`" + type_name_of(typeid(error)) + "` " +
               runner::quoted(what != nullptr ? what : "");
    } catch (const std::string& text) {
        return "`std::string` " + runner::quoted(text);
    } catch (const char* text) {
        return "`const char*` " + (text != nullptr ? runner::quoted(text) : std::string("nullptr"));
    } catch (...) {
        return "`" + current_exception_type_name() + "`";
    }
}

} // namespace

namespace detail {

std::string shown_value(std::string text, std::size_t at) {
    if (text.size() <= shown_value_bytes)
        return text;
    // The difference a quarter of the way into the window, so that what leads to it shows too.
    std::size_t start =
        std::min(at - std::min(at, shown_value_bytes / 4), text.size() - shown_value_bytes);
    std::size_t end = start + shown_value_bytes;
    while (start > 0 && continues_a_character(text[start]))
        --start;
    while (end < text.size() && continues_a_character(text[end]))
        --end;
    std::string shown = start > 0 ? "..." : "";
    shown.append(text, start, end - start);
    if (end < text.size())
        shown += "...";
    shown += " (bytes " + std::to_string(start) + " to " + std::to_string(end) + " of " +
             std::to_string(text.size()) + ")";
    return shown;
}

void check_failure(OnFailure on_failure, std::string text, SourcePlace loc) {
    if (on_failure == OnFailure::Abort || !current_test())
        panic(std::move(text), loc);
    record_failure_going_on(report_failure(std::move(text), loc));
}

void check_failed(OnFailure on_failure, std::string_view op, std::string left, std::string right,
                  std::string_view message, SourcePlace loc) {
    const std::size_t at = first_difference(left, right);
    std::string text = failure_head(std::string("left ") + std::string(op) + " right", message);
    text += "\n  left: " + shown_value(std::move(left), at);
    text += "\n right: " + shown_value(std::move(right), at);
    check_failure(on_failure, std::move(text), loc);
}

void near_failed(OnFailure on_failure, std::string left, std::string right, std::string tolerance,
                 std::string difference, std::string_view message, SourcePlace loc) {
    std::string text = failure_head("|left - right| <= tolerance", message);
    text += "\n      left: " + left;
    text += "\n     right: " + right;
    text += "\n tolerance: " + tolerance;
    text += "\ndifference: " + difference;
    check_failure(on_failure, std::move(text), loc);
}

void throws_failed(OnFailure on_failure, std::string_view expected_type,
                   const std::exception_ptr& thrown, std::string_view message, SourcePlace loc) {
    if (thrown) {
        // A check that failed inside the callable has made its own report: it goes on as it is.
        try {
            std::rethrow_exception(thrown);
        } catch (const Panic&) {
            throw;
        } catch (...) {
        }
    }
    std::string text = failure_head("throws " + std::string(expected_type), message);
    text += thrown ? "\n  thrown: " + thrown_text(thrown) : "\n  nothing was thrown";
    check_failure(on_failure, std::move(text), loc);
}

void true_failed(OnFailure on_failure, std::string_view message, SourcePlace loc) {
    std::string text = "assertion failed";
    if (!message.empty()) {
        text += ": ";
        text += message;
    }
    check_failure(on_failure, std::move(text), loc);
}

} // namespace detail

} // namespace runner
