// A whole test executable: tests written as functions and as lambdas in their table lines, checks
// that go on, a should-panic test, a test that must end its process, an ignored test, a benchmark,
// a data table of one test per row, and a test registered where it is written.
#include "runner/runner.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

void adds_two_numbers() {
    std::cout << "checking 2 + 2\n"; // captured: shown when the test fails, or with --show-output
    runner::assert_eq(2 + 2, 4);
    // A thread started through the runner shares the test's capture, and its failure is the
    // test's: join() says whether it ended well.
    runner::JoinHandle worker = runner::spawn_thread("worker", [] {
        runner::thread_out() << "checking 3 + 3 on a worker\n";
        runner::assert_eq(3 + 3, 6);
    });
    runner::assert_true(worker.join(), "the worker's check failed");
}

int parse_count(int value) {
    if (value < 0)
        runner::panic("a count must not be negative");
    return value;
}

void rejects_a_negative_count() {
    parse_count(-1);
}

void downloads_the_index() {}

// A guard that must end the process: the test passes only when it does.
void stops_on_a_broken_invariant() {
    std::abort();
}

void sums_a_thousand(runner::Bencher& b) {
    b.iter([] {
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < 1000; ++i)
            total += i;
        return total;
    });
}

std::vector<int> doubled(std::vector<int> values) {
    for (int& value : values)
        value *= 2;
    return values;
}

// A data table: each row is a test of its own, named after the table and the row.
struct Half {
    std::string_view name;
    int value;
    int half;
};
constexpr Half halves[] = {{"even", 8, 4}, {"odd", 7, 3}, {"negative", -6, -3}};

void halves_it(const Half& row) {
    runner::assert_eq(row.value / 2, row.half);
}

// constexpr: the compiler makes the whole table, and no code runs for it at start-up.
constexpr runner::TestEntry entries[] = {
    // First, so that the report keeps the table's order: the run may hear of the end of the
    // worker copy of the program before the outcomes of tests that it had not yet told.
    runner::test("math::stops_on_a_broken_invariant", runner::as_test<stops_on_a_broken_invariant>,
                 runner::ends_process(runner::EndsProcess::by_signal(SIGABRT))),
    runner::test("math::adds_two_numbers", runner::as_test<adds_two_numbers>),
    runner::test("math::doubles_each",
                 [] {
                     runner::assert_eq(doubled({1, -2}), std::vector<int>{2, -4});
                 }),
    runner::test("math::doubles_every_element",
                 [] {
                     // Checks that go on: a failure is reported and the test goes on, to fail at
                     // its end with every failure shown.
                     const std::vector<int> values = doubled({1, 2, 3});
                     runner::expect_eq(values.size(), 3);
                     runner::expect_eq(values.front(), 2);
                     runner::expect_eq(values.back(), 6);
                 }),
    runner::test(
        "math::index_out_of_range",
        [] { runner::assert_throws<std::out_of_range>([] { std::vector<int>().at(3); }); }),
    runner::test("math::rejects_a_negative_count", runner::as_test<rejects_a_negative_count>,
                 runner::should_panic(runner::ShouldPanic::with_message("must not be negative"))),
    runner::test("net::downloads_the_index", runner::as_test<downloads_the_index>,
                 runner::ignored("needs the network")),
    runner::bench("math::sums_a_thousand", runner::as_bench<sums_a_thousand>),
};

// Made at run time (it joins the names), before main reads it.
const runner::CaseTable halve_cases = runner::cases<halves, halves_it>("math::halves");

// Registered where it is written, in this file or any other of the program: no table line.
RUNNER_TEST("text::joins_words") {
    runner::assert_eq(std::string("to") + "gether", "together");
}

} // namespace

int main(int argc, char** argv) {
    // The table, its rows, then every registered test of the program by file and line. A program
    // of registered tests alone calls runner::run_static_tests(argc, argv).
    return runner::run_static_tests(
        argc, argv, runner::table(entries, halve_cases, runner::registered_tests()));
}
