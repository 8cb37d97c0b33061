/*
 * Turns the way a test ended into its verdict, in three stages. A death test that gets this far
 * has failed whatever its ending; otherwise the should-panic mode is weighed against the ending,
 * and last the time limit may turn a pass into a failure. The functions share no state and work
 * from their arguments alone.
 */
#include "runner/exec/evaluate.h"

#include "runner/core/quoted.h"

#include <string>

namespace runner {

namespace {

std::string at_test(const TestDescriptor& desc) {
    if (desc.source_path.empty())
        return {};
    return " at " + native_source_path(desc.source_path) + ":" + std::to_string(desc.start_line) +
           ":" + std::to_string(desc.start_col);
}

TestResult did_not_panic(const TestDescriptor& desc) {
    return result::FailedWithMessage{"test did not panic as expected" + at_test(desc)};
}

// The expected text may stand anywhere in the message, compared byte for byte: "out of" matches
// "index out of range". An empty expected text matches every text payload, but a payload without
// text fails even then.
TestResult judge_expected_message(const PanicPayload& payload, std::string_view expected) {
    if (const std::string* text = payload.text()) {
        if (text->find(expected) != std::string::npos)
            return result::Ok{};
        return result::FailedWithMessage{"panic did not contain expected string\n"
                                         "      panic message: " +
                                         quoted(*text) +
                                         "\n expected substring: " + quoted(expected)};
    }
    // Relies on a payload without text holding a NonTextPayload; std::get would throw on another
    // alternative.
    const auto& other = std::get<NonTextPayload>(payload.value);
    return result::FailedWithMessage{"expected panic with string value,\n"
                                     " found non-string value: `" +
                                     other.type_name +
                                     "`\n"
                                     "     expected substring: " +
                                     quoted(expected)};
}

} // namespace

TestResult evaluate_result(const TestDescriptor& desc, const TestEnding& ending,
                           const std::optional<TimeOptions>& time_options,
                           std::optional<Duration> exec_time) {
    // A death test judged here ended without ending its process.
    if (desc.ends_process.mode != EndsProcess::Mode::No)
        return did_not_end_process(desc);
    // Starts as a pass, so the No and Yes modes write only their failures.
    TestResult provisional = result::Ok{};
    switch (desc.should_panic.mode) {
    case ShouldPanic::Mode::No:
        if (ending)
            provisional = result::Failed{};
        break;
    case ShouldPanic::Mode::Yes:
        if (!ending)
            provisional = did_not_panic(desc);
        break;
    case ShouldPanic::Mode::YesWithMessage:
        provisional = ending ? judge_expected_message(*ending, desc.should_panic.expected)
                             : did_not_panic(desc);
        break;
    }
    // Comes after the switch so that an expected panic, by now Ok, is held to the time limit too.
    return apply_time_limit(std::move(provisional), desc, time_options, exec_time);
}

TestResult did_not_end_process(const TestDescriptor& desc) {
    return result::FailedWithMessage{"test did not end its process as expected" + at_test(desc)};
}

TestResult apply_time_limit(TestResult result, const TestDescriptor& desc,
                            const std::optional<TimeOptions>& time_options,
                            std::optional<Duration> exec_time) {
    // The order of the tests matters: both optionals are checked before they are dereferenced.
    // Without a measured time no limit applies, and a result other than Ok keeps its own message.
    if (std::holds_alternative<result::Ok>(result) && time_options && time_options->ensure_time &&
        exec_time && time_options->is_critical(desc, *exec_time))
        return result::TimeLimitExceeded{};
    return result;
}

} // namespace runner
