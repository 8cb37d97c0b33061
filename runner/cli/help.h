#pragma once

#include "runner/cli/option_table.h"

#include <span>
#include <string>
#include <string_view>

namespace runner::cli {

// The whole help text for `program` (the program path as the process received it).
std::string help_text(std::string_view program, std::span<const OptionInfo> table);

// One option's row of the listing, without a final line feed.
std::string option_row(const OptionInfo& option);

// A description filled into rows of at most `width` characters, joined by a line feed and
// `indent` blanks.
std::string wrap_description(std::string_view description, std::size_t width, std::size_t indent);

} // namespace runner::cli
