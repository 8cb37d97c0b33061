#pragma once

#include <span>
#include <string_view>

// The standard capability names in the order a compiled entry stores their values: the System V
// capabilities first, then the obsolete termcap ones that compilers still write.
namespace runner::term {

std::span<const std::string_view> boolean_capability_names();
std::span<const std::string_view> number_capability_names();
std::span<const std::string_view> string_capability_names();

} // namespace runner::term
