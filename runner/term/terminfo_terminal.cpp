/*
 * Answers colour and reset requests by looking up a capability string in the entry, expanding it,
 * removing its padding and handing the result to the writer; every expansion is given the same
 * m_statics.
 */
#include "runner/term/terminfo_terminal.h"

#include <array>

namespace runner::term {

TerminfoTerminal::TerminfoTerminal(TermInfo entry, Writer write)
    : m_entry(std::move(entry)), m_write(std::move(write)) {
    const std::uint32_t* colours = m_entry.number("colors");
    if (colours && m_entry.string("setaf") && m_entry.string("setab")) {
        m_colour_count = *colours;
    }
}

bool TerminfoTerminal::set_foreground(std::uint32_t colour) {
    // With a count of 8, colour 9 becomes 1; with 16 it stays 9.
    if (colour >= m_colour_count && colour >= 8 && colour <= 15) {
        colour -= 8;
    }
    if (colour >= m_colour_count) {
        return false;
    }
    const std::string* setaf = m_entry.string("setaf");
    if (!setaf) {
        return false;
    }
    std::array<Param, 1> params{static_cast<std::int32_t>(colour)};
    m_write(remove_padding(expand(*setaf, params, m_statics)));
    return true;
}

bool TerminfoTerminal::reset() {
    for (std::string_view name : {"sgr0", "sgr", "op"}) {
        if (const std::string* sequence = m_entry.string(name)) {
            m_write(remove_padding(expand(*sequence, {}, m_statics)));
            return true;
        }
    }
    return false;
}

} // namespace runner::term
