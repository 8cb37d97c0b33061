#pragma once

#include "runner/bench/summary.h"

#include <cstdint>
#include <optional>

namespace runner {

// Handed to a benchmark function for the duration of one call.
class Bencher {
public:
    enum class Mode { Auto, Single };

    explicit Bencher(Mode mode) : mode(mode) {}

    Mode mode;
    std::optional<Summary> summary; // left by the measurement call
    std::uint64_t bytes = 0;        // bytes processed per iteration, set by the body
};

} // namespace runner
