// The floor under a runner that runs one test at a time on a thread of its own: create a thread,
// name it after the test and join it, TESTS times. Nothing else.
//     thread_loop TESTS

#include "bench/suite/work.h"

#include "platform/thread.h"
#include "runner/core/spawn.h"

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    // The names are ready before the loop, as a runner's test table holds them.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("suite::" + suite::test_name(i));
    const std::size_t stack_size = runner::thread_stack_size();
    for (const std::string& name : names)
        platform::Thread::start(name, stack_size, [] {}).join();
    return 0;
}
