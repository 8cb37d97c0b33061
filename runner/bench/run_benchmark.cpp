#include "runner/bench/run_benchmark.h"

#include "runner/bench/bencher.h"
#include "runner/core/capture.h"
#include "runner/core/panic.h"

#include <exception>
#include <limits>

namespace runner {

namespace {

// The median as whole nanoseconds per iteration: fraction dropped, NaN and negative values 0,
// values past the range the maximum; never below 1, so it can divide.
std::uint64_t ns_per_iteration(double median) {
    std::uint64_t ns = 0;
    if (median >= 18446744073709551616.0)
        ns = std::numeric_limits<std::uint64_t>::max();
    else if (median > 0.0)
        ns = static_cast<std::uint64_t>(median);
    return ns == 0 ? 1 : ns;
}

// bytes × 1000 ÷ ns, rounded down, in 128 bits so the product cannot overflow; saturating.
std::size_t megabytes_per_second(std::uint64_t bytes, std::uint64_t ns) {
    __extension__ typedef unsigned __int128 Wide;
    const Wide result = Wide{bytes} * 1000 / ns;
    constexpr auto max = std::numeric_limits<std::size_t>::max();
    return result > max ? max : static_cast<std::size_t>(result);
}

// Calls the function as a test boundary would: an abort is stopped here, its report already
// written; a foreign exception is reported here, at the benchmark's source location unless a check
// names a closer one; a returned failure text is written into the output. Returns whether the
// body succeeded.
bool call_benchmark(const TestDescriptor& desc, const BenchFn& fn, Bencher& bencher) {
    const SourceLocation where =
        SourceLocation::at(desc.source_path, static_cast<std::uint32_t>(desc.start_line),
                           static_cast<std::uint32_t>(desc.start_col));
    const BoundaryScope boundary(where);
    try {
        if (const TestReturn failure = fn(bencher)) {
            report_returned_failure(*failure);
            return false;
        }
        return true;
    } catch (const Panic&) {
        return false;
    } catch (...) {
        report_foreign_exception(std::current_exception(), where);
        return false;
    }
}

} // namespace

TestOutcome run_benchmark(TestId id, const TestDescriptor& desc, const BenchFn& fn, bool capture) {
    Bencher bencher(Bencher::Mode::Auto);
    const auto buffer = std::make_shared<CaptureBuffer>();
    bool succeeded = false;
    {
        const CaptureScope scope(capture ? buffer : nullptr);
        succeeded = call_benchmark(desc, fn, bencher);
    }

    TestResult result = result::Failed{};
    if (succeeded) {
        BenchSamples samples;
        if (bencher.summary) {
            samples.summary = *bencher.summary;
            samples.mb_s =
                megabytes_per_second(bencher.bytes, ns_per_iteration(bencher.summary->median));
        } else {
            const double nothing[] = {0.0};
            samples.summary = Summary::of(nothing);
        }
        result = result::Bench{samples};
    }
    return TestOutcome{id, desc, std::move(result), std::nullopt, buffer->take()};
}

TestReturn run_once(const BenchFn& fn) {
    Bencher bencher(Bencher::Mode::Single);
    return fn(bencher);
}

} // namespace runner
