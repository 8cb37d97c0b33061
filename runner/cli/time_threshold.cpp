/*
 * Turns the text of an environment variable into a pair of durations, a warning limit and a
 * critical one. threshold_from_env looks the variable up and passes its text to
 * parse_time_threshold, which hands back either the threshold or a message. Bad text becomes a
 * panic only in threshold_from_env, so the parser's messages can be handled without one.
 */
#include "runner/cli/time_threshold.h"

#include "runner/core/number.h"
#include "runner/core/panic.h"

#include <algorithm>

namespace runner::cli {

std::variant<TimeThreshold, std::string> parse_time_threshold(std::string_view variable,
                                                              std::string_view value) {
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos) {
        return "Duration variable " + std::string(variable) +
               " expected to have 2 numbers separated by comma, but got " + std::string(value);
    }
    std::uint64_t millis[2] = {0, 0};
    // Only the first comma splits: "50,100,200" gives "50" and "100,200", and the latter goes to
    // parse_decimal whole.
    const std::string_view parts[2] = {value.substr(0, comma), value.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const auto parsed = parse_decimal(parts[i]);
        if (!std::holds_alternative<std::uint64_t>(parsed)) {
            return "Duration value in variable " + std::string(variable) +
                   " is expected to be a number, but got " + std::string(parts[i]);
        }
        millis[i] = std::get<std::uint64_t>(parsed);
    }
    // Equal limits pass, and the comparison uses the values before clamping.
    if (millis[1] < millis[0])
        return std::string("Test execution warn time should be less or equal to the critical time");
    // Nanosecond durations hold about 292 years: clamp rather than wrap what no one would type.
    constexpr std::uint64_t max_millis =
        static_cast<std::uint64_t>(Duration::max().count()) / 1'000'000;
    // The minimum is taken while unsigned, so the cast cannot turn a huge value negative.
    const auto to_duration = [&](std::uint64_t ms) {
        return std::chrono::duration_cast<Duration>(
            std::chrono::milliseconds(static_cast<std::int64_t>(std::min(ms, max_millis))));
    };
    return TimeThreshold{to_duration(millis[0]), to_duration(millis[1])};
}

TimeThreshold threshold_from_env(std::string_view variable, TimeThreshold fallback,
                                 const EnvLookup& env) {
    const std::optional<std::string> value = env(variable);
    // A variable set to an empty string does not get the fallback: it has no comma, so it panics.
    if (!value)
        return fallback;
    auto parsed = parse_time_threshold(variable, *value);
    if (auto* message = std::get_if<std::string>(&parsed))
        panic(std::move(*message));
    return std::get<TimeThreshold>(parsed);
}

} // namespace runner::cli
