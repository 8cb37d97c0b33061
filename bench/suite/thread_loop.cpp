// The floor under a runner that gives each test a thread of its own: create a thread, name it
// after the test, let it do the test's work and hand back a result, join it; TESTS times, with
// up to THREADS threads at once (one by default). Nothing else: no reports, no capture.
//     thread_loop TESTS [ROUNDS [THREADS]]
// ROUNDS is each test's work (suite::burn), none by default.

#include "bench/suite/work.h"

#include "platform/thread.h"
#include "runner/core/spawn.h"
#include "runner/exec/channel.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Results = runner::Channel<std::pair<std::size_t, bool>>;

// One test at a time: the thread is joined, which is its whole hand-back.
bool run_one_at_a_time(const std::vector<std::string>& names, std::size_t stack_size,
                       std::uint64_t rounds) {
    bool passed = true;
    for (const std::string& name : names) {
        platform::Thread::start(name, stack_size, [rounds, &passed] {
            passed = suite::burn_checks(rounds) && passed;
        }).join();
    }
    return passed;
}

bool run_at_once(const std::vector<std::string>& names, std::size_t stack_size,
                 std::uint64_t rounds, std::size_t threads) {
    const auto results = std::make_shared<Results>();
    std::vector<platform::Thread> running(names.size());
    std::size_t next = 0;
    std::size_t pending = 0;
    bool passed = true;
    while (pending > 0 || next < names.size()) {
        for (; pending < threads && next < names.size(); ++next, ++pending) {
            running[next] =
                platform::Thread::start(names[next], stack_size, [results, rounds, id = next] {
                    results->send({id, suite::burn_checks(rounds)});
                });
        }
        const auto [id, ok] = results->receive();
        running[id].join();
        --pending;
        passed = ok && passed;
    }
    return passed;
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 0;
    const std::uint64_t rounds = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    // The names are ready before the loop, as a runner's test table holds them.
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
        names.push_back("suite::" + suite::test_name(i));
    const std::size_t stack_size = runner::thread_stack_size();
    const bool passed =
        threads > 1 ? run_at_once(names, stack_size, rounds, static_cast<std::size_t>(threads))
                    : run_one_at_a_time(names, stack_size, rounds);
    return passed ? 0 : 1;
}
