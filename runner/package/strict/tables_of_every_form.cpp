// Tables of tests declared `const` and plain, as most programmers write them, with entries of
// every static kind and mark: each compiler makes them as constants, like a `constexpr` table, and
// the object holds no code that makes them at start-up (check_startup_code.cmake looks for it).

#include "runner/runner.h"

#include <optional>

namespace {

void passes() {}
runner::TestReturn returns_nothing() {
    return std::nullopt;
}
int returns_zero() {
    return 0;
}
void measures(runner::Bencher&) {}

const runner::TestEntry const_entries[] = {
    runner::test("const::function", runner::as_test<passes>),
    runner::test("const::lambda", [] {}),
    runner::test("const::returns", runner::as_test<returns_nothing>),
    runner::test("const::status", runner::as_test<returns_zero>),
    runner::test(
        "const::ignored", [] {}, runner::ignored("not today")),
    runner::test(
        "const::panics", [] { runner::panic("expected"); },
        runner::should_panic(runner::ShouldPanic::with_message("expected"))),
    runner::test(
        "const::integration", [] {}, runner::category(runner::TestCategory::Integration)),
    runner::bench("const::bench", runner::as_bench<measures>),
    runner::bench("const::bench_lambda", [](runner::Bencher&) {}),
};

runner::TestEntry plain_entries[] = {
    runner::test("plain::function", runner::as_test<passes>),
    runner::test("plain::lambda", [] {}),
    runner::test(
        "plain::ignored", [] {}, runner::ignored("not today")),
    runner::bench("plain::bench", runner::as_bench<measures>),
};

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, runner::table(const_entries, plain_entries));
}
