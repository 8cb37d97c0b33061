// Three passing tests, which every shard of a run of one of them must still run.
#include "runner/runner.h"

namespace {

constexpr runner::TestEntry entries[] = {
    runner::test("a::one", [] { runner::assert_eq(1, 1); }),
    runner::test("a::two", [] { runner::assert_eq(2, 2); }),
    runner::test("b::three", [] { runner::assert_eq(3, 3); }),
};

constexpr auto tests = runner::table(entries);

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, tests);
}
