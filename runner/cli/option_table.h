#pragma once

#include <span>
#include <string>
#include <string_view>

namespace runner::cli {

enum class Takes { Nothing, Value };
enum class Occurs { AtMostOnce, Repeatedly };

// One command-line option. Each has a one-letter short name, a long name of two or more
// characters, or both.
struct OptionInfo {
    char short_name = '\0'; // '\0': none
    std::string_view long_name;
    Takes takes = Takes::Nothing;
    Occurs occurs = Occurs::AtMostOnce;
    std::string_view hint; // shown in the help for an option that takes a value
    std::string description;
    bool hidden = false; // accepted, but left out of the help

    // How errors name it: the long name, else the letter.
    std::string display_name() const {
        return long_name.empty() ? std::string(1, short_name) : std::string(long_name);
    }
};

// Every option, in the order of the help listing.
std::span<const OptionInfo> option_table();

} // namespace runner::cli
