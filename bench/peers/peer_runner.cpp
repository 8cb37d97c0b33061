// A peer-benchmark suite (shapes.h) in this project's runner; the options after the suite's three
// arguments go to the runner.

#include "bench/peers/shapes.h"

#include "runner/runner.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

void body() {
    if (!peers::run_body())
        std::abort();
}

} // namespace

int main(int argc, char** argv) {
    peers::g_suite = peers::suite_from(argc, argv);
    // The full names side by side in one buffer that lives for the run, as a static table's
    // literals would be.
    std::string names;
    for (const std::string& name : peers::test_names())
        names += "suite::" + name;
    const std::size_t count = peers::test_names().size();
    const std::size_t name_size = count > 0 ? names.size() / count : 0;
    std::vector<runner::TestEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back(runner::test(std::string_view(names).substr(i * name_size, name_size),
                                       runner::as_test<body>));
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 4, argv + argc);
    return runner::run_static_tests(static_cast<int>(args.size()), args.data(),
                                    runner::table(entries));
}
