// A consumer's tests that use each check on values of each kind, in the mixes that real tests
// write (a size against an int literal, a character buffer against a literal, a float against a
// double). The runner's headers are compiled here with a strict team's warnings as errors: every
// warning they raise would fail that team's build, though its own code is clean.
#include "runner/runner.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace {

// The scoped enum does not convert to an integer while `Level` below does, so the checks meet both
// sorts; neither has a stream operator here.
enum class Colour { red, green };
enum Level { low, high };

struct Point {
    int x;
    int y;
    // `assert_eq` on two points needs this member-wise comparison; there is no other `==` for the
    // type.
    bool operator==(const Point&) const = default;
};

void compares_values_of_every_kind() {
    const std::vector<int> numbers{1, 2, 3};
    runner::assert_eq(numbers.size(), 3);
    // In a plain `!=` the -1 would turn into the largest `std::size_t`, and compilers warn about
    // mixed signs there.
    runner::assert_ne(numbers.size(), -1);
    runner::assert_eq(std::uint8_t{7}, 7);
    runner::assert_eq(std::int64_t{-1}, -1);
    runner::assert_eq(0.5f, 0.5f);
    runner::assert_eq('a', 'a');
    runner::assert_eq(true, true);
    runner::assert_eq(numbers, std::vector<int>{1, 2, 3});
    runner::assert_eq(std::map<std::string, int>{{"a", 1}}, std::map<std::string, int>{{"a", 1}});
    runner::assert_eq(std::optional<int>(1), 1);
    runner::assert_eq(std::pair(1, std::string("one")), std::pair(1, std::string("one")));
    runner::assert_eq(std::tuple(1, 'x', 2.5), std::tuple(1, 'x', 2.5));
    runner::assert_eq(std::variant<int, std::string>(1), std::variant<int, std::string>(1));
    runner::assert_eq(Colour::red, Colour::red);
    runner::assert_eq(high, high);
    runner::assert_eq(Point{1, 2}, Point{1, 2});
    const int built_in[] = {1, 2, 3};
    const int same[] = {1, 2, 3};
    // Equal elements at two addresses: this passes only when the elements are compared, not the
    // decayed pointers.
    runner::assert_eq(built_in, same);
    runner::assert_eq(&numbers, &numbers);
    // The vector must hold elements here, since `data()` of an empty one may be null.
    runner::assert_ne(numbers.data(), nullptr);
}

void compares_texts_of_every_kind() {
    const std::string text = "abc";
    // The text takes four of the eight characters and the rest are zeros, so the buffer and the
    // literal `"abc"` (four characters) differ in array size though they hold the same text.
    char buffer[8] = "abc";
    runner::assert_eq(text, "abc");
    runner::assert_eq(text.c_str(), "abc");
    runner::assert_eq(buffer, "abc");
    runner::assert_eq("abc", buffer);
    // The vector's own `==` would compare the pointers, which differ; the check holds only when
    // the elements are read as text.
    runner::assert_eq(std::vector<const char*>{text.c_str()}, std::vector<const char*>{"abc"});
    runner::assert_eq(std::string_view(text), text);
    runner::assert_eq(std::wstring(L"x"), L"x");
    runner::assert_eq(std::u8string(u8"x"), u8"x");
    runner::assert_eq(std::u16string(u"x"), u"x");
    runner::assert_eq(std::u32string(U"x"), U"x");
}

void compares_near_values() {
    runner::assert_near(1.0f, 1.0, 0.5f);
    // In doubles the sum is 0.30000000000000004, so an exact comparison would fail; the gap is far
    // below 1e-9.
    runner::assert_near(0.1 + 0.2, 0.3, 1e-9, "sums");
    // Unsigned 3 - 4 would wrap to a huge value; the distance is 1, equal to the tolerance, so the
    // bound itself must pass.
    runner::assert_near(std::size_t{3}, 4, 1);
    runner::assert_near(3u, 4u, 1u);
    // With a tolerance of zero only equal values pass.
    runner::assert_near(2.0L, 2, 0.0);
}

void checks_throws_and_conditions() {
    // `at(1)` on an empty vector throws; the exception is held in an object here, so its text can
    // be read after the check.
    const std::out_of_range caught =
        runner::assert_throws<std::out_of_range>([] { (void)std::vector<int>().at(1); });
    runner::assert_true(std::string_view(caught.what()).size() > 0, "a text");
    runner::assert_true(true);
}

// The checks that go on take what the checks that abort take.
void goes_on_with_every_kind() {
    const std::vector<int> numbers{1, 2, 3};
    char buffer[8] = "abc";
    bool all = runner::expect_eq(numbers.size(), 3);
    // The check stands left of `&&` so that it runs even when `all` is already false; the other
    // order would skip it.
    all = runner::expect_ne(numbers.size(), -1, "a size") && all;
    all = runner::expect_eq(buffer, "abc") && all;
    all = runner::expect_eq(numbers, std::vector<int>{1, 2, 3}) && all;
    all = runner::expect_near(0.5f, 0.5, 0.25f) && all;
    all = runner::expect_near(std::size_t{3}, 4, 1, "near") && all;
    all = runner::expect_true(!numbers.empty()) && all;
    const std::optional<std::out_of_range> caught =
        runner::expect_throws<std::out_of_range>([] { (void)std::vector<int>().at(1); });
    runner::assert_true(all && caught.has_value(), "every check passed");
}

// Each form of registration where the test is written.
RUNNER_TEST("registered::plain") {
    runner::assert_true(true);
}
RUNNER_TEST("registered::marked", runner::should_panic(runner::ShouldPanic::with_message("x"))) {
    runner::panic("x");
}
RUNNER_BENCH("registered::bench", bencher) {
    bencher.iter([] { return 1; });
}
RUNNER_BENCH("registered::ignored_bench", bencher, runner::ignored()) {
    bencher.iter([] { return 2; });
}
// Takes a finished entry instead of a body; the commas lie inside the call's parentheses, so the
// macro sees one argument.
RUNNER_REGISTER(runner::test("registered::lambda", [] { runner::assert_eq(1, 1); }));
// Death tests, each way of ending.
RUNNER_TEST("death::aborts", runner::ends_process(runner::EndsProcess::by_signal(SIGABRT))) {
    std::abort();
}
RUNNER_TEST("death::exits", runner::ends_process(runner::EndsProcess::with_status(3))) {
    std::exit(3);
}
RUNNER_TEST("death::says", runner::ends_process(runner::EndsProcess::with_message("broken"))) {
    runner::panic_nounwind("broken");
}
// Without an argument the mark is `EndsProcess::any()`, so even an exit with status 0 counts as
// the expected end.
RUNNER_TEST("death::any", runner::ends_process()) {
    std::quick_exit(0);
}

constexpr runner::TestEntry entries[] = {
    runner::test("checks::going_on", runner::as_test<goes_on_with_every_kind>),
    runner::test("checks::values", runner::as_test<compares_values_of_every_kind>),
    runner::test("checks::texts", runner::as_test<compares_texts_of_every_kind>),
    runner::test("checks::near", runner::as_test<compares_near_values>),
    runner::test("checks::throws", runner::as_test<checks_throws_and_conditions>),
};

} // namespace

int main(int argc, char** argv) {
    // The joined table holds addresses only: `entries` first, then the registered tests. The
    // temporary vector lasts until the run returns, and the entries it points at have static
    // storage.
    return runner::run_static_tests(argc, argv, runner::table(entries, runner::registered_tests()));
}
