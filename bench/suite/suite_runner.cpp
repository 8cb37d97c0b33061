// The realistic suite in this project's runner:
//     suite_runner TESTS ROUNDS [runner options...]
// TESTS tests, each spending ROUNDS rounds of work (suite::burn).

#include "bench/suite/work.h"

#include "runner/entry.h"
#include "runner/test_fn.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::uint64_t g_rounds = 0;

void works() {
    if (!suite::burn_checks(g_rounds))
        std::abort();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const int count = std::atoi(argv[1]);
    g_rounds = std::strtoull(argv[2], nullptr, 10);
    // The names live as long as the run, side by side in one buffer as a static table's literals
    // would be.
    std::string names;
    for (int i = 0; i < count; ++i)
        names += "suite::" + suite::test_name(i);
    const std::size_t name_size = count > 0 ? names.size() / count : 0;
    std::vector<runner::TestEntry> entries(count);
    std::vector<const runner::TestEntry*> table;
    for (int i = 0; i < count; ++i) {
        runner::TestEntry& entry = entries[i];
        entry.desc.name =
            runner::TestName::borrowed(std::string_view(names).substr(i * name_size, name_size));
        entry.desc.source_path =
            runner::BorrowedOrOwnedText::borrowed("bench/suite/suite_runner.cpp");
        entry.fn = runner::StaticTest{runner::as_test<works>};
        table.push_back(&entry);
    }
    // The runner sees the program name and the options after the suite's two numbers.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 3, argv + argc);
    return runner::run_static_tests(static_cast<int>(args.size()), args.data(), table);
}
