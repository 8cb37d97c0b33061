#pragma once

#include "runner/core/records.h"

#include <string>
#include <variant>

// A test result as one short word, the message of a failure in parentheses, for tests that compare
// results as text.
namespace runner::testing {

inline std::string result_word(const TestResult& result) {
    struct Visitor {
        std::string operator()(const result::Ok&) const { return "Ok"; }
        std::string operator()(const result::Failed&) const { return "Failed"; }
        std::string operator()(const result::FailedWithMessage& r) const {
            return "FailedWithMessage(" + r.message + ")";
        }
        std::string operator()(const result::Ignored&) const { return "Ignored"; }
        std::string operator()(const result::Bench&) const { return "Bench"; }
        std::string operator()(const result::TimeLimitExceeded&) const {
            return "TimeLimitExceeded";
        }
    };
    return std::visit(Visitor{}, result);
}

} // namespace runner::testing
