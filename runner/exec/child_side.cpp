/*
 * Looks up the test named by the environment in the table, runs a copy of its entry on the calling
 * thread and turns the verdict into an exit status. The outcome still travels through a completion
 * channel, as start_test expects, although sender and receiver are the same thread here.
 */
#include "runner/exec/child_side.h"

#include "platform/stdio.h"
#include "platform/system.h"
#include "runner/bench/run_benchmark.h"
#include "runner/core/child_protocol.h"
#include "runner/core/env_names.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/exec/channel.h"
#include "runner/exec/evaluate.h"
#include "runner/exec/start_test.h"

namespace runner {

namespace {

// Chooses the form in which a benchmark runs: unchanged when benchmarking, else its function is
// wrapped in the matching as-test type. Every other kind of test function comes back as a plain
// copy.
TestFn as_run(const TestFn& fn, bool bench_benchmarks) {
    if (bench_benchmarks)
        return fn;
    if (const auto* bench = std::get_if<StaticBench>(&fn))
        return StaticBenchAsTest{bench->fn};
    if (const auto* bench = std::get_if<DynamicBench>(&fn))
        return DynamicBenchAsTest{bench->fn};
    return fn;
}

} // namespace

std::optional<int> answer_child_invocation(std::span<const TestEntry* const> table) {
    const std::optional<std::string> name = platform::get_env(env::invoke);
    if (!name)
        return std::nullopt;
    // The test's own output goes straight to the inherited streams: no carriage returns there.
    platform::set_binary_stdio();
    // The failure report reaches the parent even when the test closes its standard error.
    platform::keep_standard_error();
    // Only the exact value 1 counts; an unset variable compares unequal, so benchmarks then run as
    // tests.
    const bool bench_benchmarks = platform::get_env(env::bench) == "1";
    for (const TestEntry* entry : table) {
        if (entry->desc.name.text() != *name)
            continue;
        set_current_thread_name(*name);
        const TerminateHook terminate_hook;
        RunOptions options;
        options.no_capture = true;
        options.run_benchmarks = bench_benchmarks;
        auto channel = std::make_shared<CompletionChannel>();
        TestEntry run{entry->desc, as_run(entry->fn, bench_benchmarks)};
        // Cleared on the copy, since the parent asked for this test by name; the table's entry is
        // const and keeps its mark.
        run.desc.ignore = false;
        // No thread: the starter refuses, as at a thread limit, so the test runs right here.
        ExecContext here;
        here.start_thread = [](std::string_view, std::size_t,
                               std::function<void()>) -> platform::Thread {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        };
        // This must come before receive(), which blocks without a deadline and would otherwise
        // wait for an outcome that no other thread sends.
        start_test(options, false, 0, std::move(run), RunStrategy::InProcess, channel, here);
        const TestResult result = channel->receive().result;
        // A should-panic test that panicked as expected is judged Ok and so counts as passed,
        // while alternatives such as Failed or FailedWithMessage give the failure status.
        const bool passed = std::holds_alternative<result::Ok>(result) ||
                            std::holds_alternative<result::Bench>(result);
        return passed ? child_protocol::success_status : child_protocol::failure_status;
    }
    platform::write_std(platform::StdStream::Err,
                        "error: no test named `" + *name + "` in this executable\n");
    return child_protocol::failure_status;
}

} // namespace runner
