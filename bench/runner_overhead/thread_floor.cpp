// The floor under any runner that gives each test a thread: start a thread per test, as many at
// once as the runner would, have it hand back a result over a channel, and join it. No reports,
// no capture, no selection.

#include "bench/runner_overhead/cost.h"

#include "platform/thread.h"
#include "runner/core/spawn.h"
#include "runner/exec/channel.h"
#include "runner/exec/concurrency.h"

#include <map>
#include <memory>
#include <string>

int main() {
    const auto start = std::chrono::steady_clock::now();
    const std::size_t concurrency = runner::default_concurrency();
    auto results = std::make_shared<runner::Channel<std::pair<int, bool>>>();
    std::map<int, platform::Thread> running;
    int next = 0;
    int passed = 0;
    while (next < overhead::test_count || !running.empty()) {
        while (running.size() < concurrency && next < overhead::test_count) {
            const int id = next++;
            running.emplace(
                id, platform::Thread::start(overhead::trivial_test_name(id, overhead::test_count),
                                            runner::thread_stack_size(), [results, id] {
                                                results->send({id, true});
                                            }));
        }
        const auto [id, ok] = results->receive();
        running.at(id).join();
        running.erase(id);
        passed += ok ? 1 : 0;
    }
    overhead::report_cost(start);
    return passed == overhead::test_count ? 0 : 1;
}
