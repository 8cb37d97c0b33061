// A project's own tests on the runner, built by each of the guide's CMake projects.
#include "runner/runner.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts(1);
    for (const char c : text) {
        if (c == separator)
            parts.emplace_back();
        else
            parts.back() += c;
    }
    return parts;
}

void splits_at_each_separator() {
    runner::assert_eq(split("a,b,,c", ','), std::vector<std::string>{"a", "b", "", "c"});
}

void keeps_a_text_without_separators() {
    runner::assert_eq(split("abc", ',').size(), 1); // a size against an int: no sign warning
}

void keeps_each_part() {
    // Checks that go on: a failure of one still shows the others.
    const std::vector<std::string> parts = split("key=value", '=');
    runner::expect_eq(parts.size(), 2);
    runner::expect_eq(parts.front(), "key");
    runner::expect_eq(parts.back(), "value");
}

constexpr runner::TestEntry entries[] = {
    runner::test("split::at_each_separator", runner::as_test<splits_at_each_separator>),
    runner::test("split::without_separators", runner::as_test<keeps_a_text_without_separators>),
    runner::test("split::each_part", runner::as_test<keeps_each_part>),
};

// Registered where it is written: no line in the table.
RUNNER_TEST("split::empty_text") {
    runner::assert_eq(split("", ',').size(), 1);
}

const auto tests = runner::table(entries, runner::registered_tests());

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, tests);
}
