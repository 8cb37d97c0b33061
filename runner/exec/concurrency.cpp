/*
 * Settles the default number of parallel tests, with the environment taking precedence over the
 * hardware.
 */
#include "runner/exec/concurrency.h"

#include "platform/system.h"
#include "runner/core/env_names.h"
#include "runner/core/env_number.h"
#include "runner/core/panic.h"

#include <string>
#include <thread>

namespace runner {

std::size_t default_concurrency() {
    if (const auto value = platform::get_env(env::threads)) {
        const auto count = parse_env_number(*value);
        // Zero parses as a number, so it needs its own check.
        if (!count || *count == 0)
            panic(std::string(env::threads) + " is `" + *value +
                  "`, should be a positive integer.");
        return *count;
    }
    const unsigned processors = std::thread::hardware_concurrency();
    // Zero means the count is unknown.
    return processors == 0 ? 1 : processors;
}

} // namespace runner
