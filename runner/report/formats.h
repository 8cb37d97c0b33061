/*
 * Declares factories that hide each report format behind ReportFormatter, so that code using a
 * report need not know which format was chosen.
 */
#pragma once

#include "runner/cli/options.h"
#include "runner/report/formatter.h"
#include "runner/term/output.h"

#include <cstddef>
#include <memory>
#include <optional>

// The four report formats. Each owns its output sink.
namespace runner {

// With one thread a name can be written when its test starts; with several it waits for the
// result, which keeps lines whole.
std::unique_ptr<ReportFormatter> make_pretty_format(std::unique_ptr<OutputSink> out, bool use_color,
                                                    std::size_t name_width, bool multithreaded,
                                                    std::optional<TimeOptions> time_options);
std::unique_ptr<ReportFormatter> make_terse_format(std::unique_ptr<OutputSink> out, bool use_color,
                                                   std::size_t name_width, bool multithreaded);
std::unique_ptr<ReportFormatter> make_json_format(std::unique_ptr<OutputSink> out);
std::unique_ptr<ReportFormatter> make_junit_format(std::unique_ptr<OutputSink> out);

} // namespace runner
