/*
 * Maps a test's category to its warn and critical times: the configured pair for unit, integration
 * and doc tests, a fixed pair otherwise.
 */
#include "runner/cli/options.h"

namespace runner {

TimeThreshold TimeOptions::threshold_for(TestCategory category) const {
    switch (category) {
    case TestCategory::Unit:
        return unit_threshold;
    case TestCategory::Integration:
        return integration_threshold;
    case TestCategory::Doc:
        return doc_threshold;
    case TestCategory::Unknown:
        break;
    }
    return {std::chrono::seconds(60), std::chrono::seconds(120)};
}

} // namespace runner
