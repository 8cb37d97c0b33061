// The floor under a runner that gives each test a named thread of its own, started from as many
// threads as it runs tests at once:
//     peer_thread_floor COUNT STARTERS
// STARTERS threads each take the next of COUNT tests, start a thread named after it on a stack
// of the runner's size (platform::Thread, whose stacks go from a joined thread to the next), and
// join it. No reports, no capture, no selection.

#include "bench/suite/work.h"

#include "platform/thread.h"
#include "runner/core/spawn.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const int count = std::atoi(argv[1]);
    const int starters = std::max(1, std::atoi(argv[2]));
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        names.push_back("suite::" + suite::test_name(i));
    std::atomic<int> next{0};
    std::atomic<int> passed{0};
    const auto start_each = [&] {
        for (int i = next++; i < count; i = next++) {
            platform::Thread::start(names[static_cast<std::size_t>(i)], runner::thread_stack_size(),
                                    [&passed] { ++passed; })
                .join();
        }
    };
    std::vector<platform::Thread> threads;
    for (int i = 0; i < starters; ++i)
        threads.push_back(
            platform::Thread::start("starter", runner::thread_stack_size(), start_each));
    for (platform::Thread& thread : threads)
        thread.join();
    return passed == count ? 0 : 1;
}
