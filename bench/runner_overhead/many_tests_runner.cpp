// 10,000 trivial passing tests in this project's runner.

#include "bench/runner_overhead/cost.h"

#include "runner/entry.h"
#include "runner/test_fn.h"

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
        runner::TestEntry entry;
        entry.desc.name =
            runner::TestName::borrowed(std::string_view(names).substr(i * name_size, name_size));
        entry.desc.source_path =
            runner::BorrowedOrOwnedText::borrowed("bench/runner_overhead/many_tests_runner.cpp");
        entry.fn = runner::StaticTest{runner::as_test<passes>};
        entries.push_back(std::move(entry));
    }
    std::vector<const runner::TestEntry*> table;
    table.reserve(entries.size());
    for (const runner::TestEntry& entry : entries)
        table.push_back(&entry);
    const int status = runner::run_static_tests(argc, argv, table);
    overhead::report_cost(start);
    return status;
}
