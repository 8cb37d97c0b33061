#pragma once

#include "runner/core/bench_summary.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace runner {

// Makes the optimiser treat `value` as read, and as possibly changed afterwards, by code it cannot
// see: a result passed here is computed even when nothing else uses it, and an input passed here
// before the loop is not folded into a constant.
template <class T> inline void black_box(T&& value) {
    __asm__ __volatile__("" : : "g"(&value) : "memory");
}

// How `Bencher::iter` measures, for tests that need it fast or fed with known times.
struct MeasureConfig {
    // Samples taken after calibration; each is the mean time per iteration of one batch.
    std::size_t samples = 50;
    // Calibration doubles the batch until one batch takes at least this long.
    std::chrono::nanoseconds calibration_batch = std::chrono::milliseconds(10);
    // The length each sample's batch aims at: 20 ms makes 50 samples take about one second.
    std::chrono::nanoseconds sample_batch = std::chrono::milliseconds(20);
    // Samples below the low percentile or above the high one are pulled in to it (winsorized),
    // so that a few preempted batches do not move the mean and deviation much.
    double winsor_low_pct = 5;
    double winsor_high_pct = 95;
};

// Runs `iterations` calls of the measured code and returns how long they took.
using BatchRunner = std::function<std::chrono::nanoseconds(std::uint64_t iterations)>;

// The measurement: calibration (which also warms caches and clocks up), then `config.samples`
// batches of a fixed iteration count; returns the summary of the winsorized nanoseconds per
// iteration.
Summary measure(const BatchRunner& run_batch, const MeasureConfig& config = {});

// Handed to a benchmark function for the duration of one call. A benchmark reads like this:
//
//     TestReturn sort_10k(Bencher& b) {
//         const std::vector<int> data = shuffled_numbers(10'000);
//         b.bytes = data.size() * sizeof(int);
//         b.iter([&] {
//             std::vector<int> copy = data;
//             std::sort(copy.begin(), copy.end());
//             return copy.front();
//         });
//         return {};
//     }
class Bencher {
public:
    enum class Mode { Auto, Single };

    explicit Bencher(Mode run_mode) : mode(run_mode) {}

    // Measures `body`, the code a benchmark is about, and leaves the statistics of nanoseconds per
    // iteration in `summary`.
    //
    // In Auto mode (the runner measuring under --bench), with the default `config`: the body
    // first runs in batches that double in size until one batch takes at least 10 ms, which warms
    // it up and tells its cost; then 50 samples are taken, each one batch sized to last about
    // 20 ms (at least one call), so a fast body is measured in about one second and a slow one in
    // 50 calls plus calibration. Time is read from the monotonic clock around each batch only.
    // Samples outside the 5th to 95th percentile are pulled in to those percentiles before the
    // summary is made. The body's result, if any, goes through black_box so that its work cannot
    // be optimised away; inputs should go through black_box too.
    //
    // In Single mode (a benchmark run once as a test) the body runs exactly once and `summary` is
    // left as it was.
    //
    // A body that aborts ends the measurement; the benchmark then fails.
    template <class F> void iter(F&& body) {
        if (mode == Mode::Single) {
            run_body(body);
            return;
        }
        summary = measure(
            [&body](std::uint64_t iterations) {
                const auto start = std::chrono::steady_clock::now();
                for (std::uint64_t i = 0; i < iterations; ++i)
                    run_body(body);
                return std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now() - start);
            },
            config);
    }

    Mode mode;
    std::optional<Summary> summary; // left by the measurement call
    std::uint64_t bytes = 0;        // bytes processed per iteration, set by the body
    MeasureConfig config;           // how `iter` measures; the defaults suit nearly every body

private:
    template <class F> static void run_body(F& body) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
            body();
        } else {
            black_box(body());
        }
    }
};

} // namespace runner
