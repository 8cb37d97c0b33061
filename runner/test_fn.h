#pragma once

#include "runner/bench/bencher.h"
#include "runner/core/records.h"

#include <concepts>
#include <string>
#include <type_traits>

// Adapters that let plain functions stand in a static test table:
//
//     void parses_empty_input() { runner::assert_eq(parse(""), 0); }
//     int exit_status_style() { return 0; }
//     ... .fn = runner::StaticTest{runner::as_test<parses_empty_input>} ...
namespace runner {

// The failure text of a test function whose integer result is a non-zero status.
inline std::string non_zero_status_text(long long status) {
    return "the test returned a termination value with a non-zero status code (" +
           std::to_string(status) + ") which indicates a failure";
}

// The result of a test body: nothing when it returns nothing (it passes unless it aborts), its
// TestReturn, or a failure text for an integer status other than 0.
template <class Body> TestReturn test_result(Body&& body) {
    using Result = std::invoke_result_t<Body>;
    if constexpr (std::is_void_v<Result>) {
        body();
        return std::nullopt;
    } else if constexpr (std::is_same_v<Result, TestReturn>) {
        return body();
    } else {
        static_assert(std::integral<Result> && !std::same_as<Result, bool>,
                      "a test function returns nothing, a TestReturn or an integer status");
        const Result status = body();
        if (status != 0)
            return non_zero_status_text(static_cast<long long>(status));
        return std::nullopt;
    }
}

// A test function made from `F`, which takes no arguments and returns nothing (it passes unless
// it aborts), a TestReturn, or an integer status (0 passes, any other value fails).
template <auto F> TestReturn as_test() {
    return test_result(F);
}

// A benchmark function made from `F`, which takes the Bencher and returns nothing.
template <auto F> TestReturn as_bench(Bencher& bencher) {
    F(bencher);
    return std::nullopt;
}

// The same for a callable without state, such as a lambda without captures: one made anew for
// each call is the same callable.
template <class F> TestReturn as_stateless_test() {
    return test_result(F{});
}
template <class F> TestReturn as_stateless_bench(Bencher& bencher) {
    F{}(bencher);
    return std::nullopt;
}

} // namespace runner
