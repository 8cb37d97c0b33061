// The realistic suite in this project's runner:
//     suite_runner TESTS ROUNDS [runner options...]
// TESTS tests, each spending ROUNDS rounds of work (suite::burn).

#include "bench/suite/work.h"

#include "runner/runner.h"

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
    // Made at its full size: a static table costs nothing to build at run time, and growing this
    // one step by step moved its entries about twice over, a sixth of the runner's own set-up.
    std::vector<runner::TestEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        entries.push_back(runner::test(std::string_view(names).substr(i * name_size, name_size),
                                       runner::as_test<works>));
    }
    // The runner sees the program name and the options after the suite's two numbers.
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 3, argv + argc);
    return runner::run_static_tests(static_cast<int>(args.size()), args.data(),
                                    runner::table(entries));
}
