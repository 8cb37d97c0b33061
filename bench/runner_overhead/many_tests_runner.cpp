// Trivial passing tests registered at run time in this project's runner (10,000, or
// TRIVIAL_TEST_COUNT): their names side by side in one buffer that lives for the run, as a static
// table's literals would be, their entries in one vector that the runner reads where it stands.

#include "bench/runner_overhead/cost.h"

#include "runner/runner.h"

#include <string>
#include <vector>

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    const int count = overhead::trivial_test_count();
    std::string names;
    for (int i = 0; i < count; ++i)
        names += overhead::trivial_test_name(i, count);
    const std::size_t name_size = overhead::trivial_test_name(0, count).size();
    std::vector<runner::TestEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries.push_back(runner::test(
            std::string_view(names).substr(static_cast<std::size_t>(i) * name_size, name_size),
            [] {}));
    }
    const int status = runner::run_static_tests(argc, argv, entries);
    overhead::report_cost(start);
    return status;
}
