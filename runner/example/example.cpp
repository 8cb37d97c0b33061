// A whole test executable: a test, a should-panic test, an ignored test and a benchmark.
#include "runner/runner.h"

#include <cstdint>
#include <iostream>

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
    runner::assert_eq(worker.join(), true, "the worker's check failed");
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

void sums_a_thousand(runner::Bencher& b) {
    b.iter([] {
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < 1000; ++i)
            total += i;
        return total;
    });
}

const runner::TestEntry entries[] = {
    runner::test("math::adds_two_numbers", runner::as_test<adds_two_numbers>),
    runner::test("math::rejects_a_negative_count", runner::as_test<rejects_a_negative_count>,
                 runner::should_panic(runner::ShouldPanic::with_message("must not be negative"))),
    runner::test("net::downloads_the_index", runner::as_test<downloads_the_index>,
                 runner::ignored("needs the network")),
    runner::bench("math::sums_a_thousand", runner::as_bench<sums_a_thousand>),
};

const auto tests = runner::table(entries);

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, tests);
}
