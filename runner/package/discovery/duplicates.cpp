// A table that holds two names twice, one of them with a character that CMake lists split at.
#include "runner/runner.h"

namespace {

constexpr runner::TestEntry entries[] = {
    runner::test("same", [] {}),       runner::test("unique", [] {}),
    runner::test("other;name", [] {}), runner::test("same", [] {}),
    runner::test("other;name", [] {}), runner::test("same", [] {}),
};

} // namespace

int main(int argc, char** argv) {
    return runner::run_static_tests(argc, argv, entries);
}
