// 10,000 trivial passing tests in this project's runner.

#include "bench/runner_overhead/cost.h"

#include "runner/runner.h"

#include <string>
#include <vector>

namespace {

void passes() {}

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    // The names live as long as the run, side by side in one buffer as a static table's literals
    // would be.
    std::string names;
    for (int i = 0; i < overhead::test_count; ++i)
        names += "trivial::test_" + std::to_string(100'000 + i).substr(1);
    const std::size_t name_size = names.size() / overhead::test_count;
    std::vector<runner::TestEntry> entries;
    entries.reserve(overhead::test_count);
    for (int i = 0; i < overhead::test_count; ++i) {
        entries.push_back(runner::test(std::string_view(names).substr(i * name_size, name_size),
                                       runner::as_test<passes>));
    }
    const int status = runner::run_static_tests(argc, argv, runner::table(entries));
    overhead::report_cost(start);
    return status;
}
