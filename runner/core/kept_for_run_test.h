#pragma once

#include "runner/core/records.h"

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// For the tests of every layer: records hold views of text and callables that live for the run,
// which a test that makes them at run time keeps here, until the test program ends.
namespace runner::testing {

template <class T> const T& kept_for_run(T value) {
    // A deque never moves what it holds, so the views stay good.
    static std::deque<T> kept;
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    return kept.emplace_back(std::move(value));
}

inline std::string_view kept_text(std::string text) {
    return kept_for_run(std::move(text));
}

inline DynamicTest kept_test(DynamicTestFn fn) {
    return DynamicTest{&kept_for_run(std::move(fn))};
}

inline DynamicBench kept_bench(DynamicBenchFn fn) {
    return DynamicBench{&kept_for_run(std::move(fn))};
}

} // namespace runner::testing
