/*
 * Derives the class and test name of a JUnit test case from a test's category and its name. Unit
 * and doc names may be split in two; the other categories pair a fixed class with the whole name.
 */
#include "runner/report/junit_names.h"

namespace runner {

namespace {

// The result is a view into the argument, so it must be copied before the name goes away. Text of
// blanks alone gives an empty view.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

JunitNames junit_names(const TestDescriptor& desc) {
    const std::string_view name = desc.name.text();
    switch (desc.test_category) {
    case TestCategory::Unit: {
        // The pieces are cut from the left, so ":::" leaves its third colon to the next piece.
        std::size_t last = std::string_view::npos;
        // Searching on from at + 2 keeps matches from overlapping: in "a:::b" the match at 1 is
        // followed by a search from 3, which finds nothing, so the test name is ":b".
        for (auto at = name.find("::"); at != std::string_view::npos; at = name.find("::", at + 2))
            last = at;
        if (last == std::string_view::npos)
            return {std::string(junit_root_class_name), std::string(name)};
        return {std::string(name.substr(0, last)), std::string(name.substr(last + 2))};
    }
    case TestCategory::Integration:
        return {"integration", std::string(name)};
    case TestCategory::Doc: {
        constexpr std::string_view separator = " - ";
        const auto first = name.find(separator);
        // Exactly one separator is required; "a - b - c" has a second one and falls through to
        // class "doc" with the whole name.
        if (first != std::string_view::npos &&
            name.find(separator, first + separator.size()) == std::string_view::npos) {
            return {std::string(trim(name.substr(0, first))),
                    std::string(trim(name.substr(first + separator.size())))};
        }
        return {"doc", std::string(name)};
    }
    case TestCategory::Unknown:
        break;
    }
    return {"unknown", std::string(name)};
}

} // namespace runner
