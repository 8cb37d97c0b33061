#pragma once

#include "bench/child_cost.h"

#include "platform/system.h"

#include <string>

// The number of tests each program of the runner's overhead benchmark runs, their names, and the
// cost line it writes at its end.
namespace overhead {

using bench::report_cost;

constexpr int test_count = 10'000;

// How many trivial tests a program makes: TRIVIAL_TEST_COUNT when its driver sets it (the table
// benchmark's million), else test_count.
constexpr const char* test_count_variable = "TRIVIAL_TEST_COUNT";
inline int trivial_test_count() {
    const auto value = platform::get_env(test_count_variable);
    return value ? std::stoi(*value) : test_count;
}

// The name of trivial test `i` of `count`: "trivial::test_" and `i` with as many digits as
// `count` has, so that all names are as long.
inline std::string trivial_test_name(int i, int count) {
    const std::string digits = std::to_string(i);
    return "trivial::test_" + std::string(std::to_string(count).size() - digits.size(), '0') +
           digits;
}

} // namespace overhead
