/*
 * Turns colour numbers into console attributes and back. The constructor takes the console's
 * colours as defaults if it can read them; setting or resetting a colour changes the stored pair,
 * which one shared step then writes to the console.
 */
#include "runner/term/console_terminal.h"

#include <array>

namespace runner::term {
namespace {

// Colour order is RGB-major (1 red, 4 blue); console bits are BGR (bit 0 blue, bit 2 red).
constexpr std::array<std::uint16_t, 8> bits_of_colour = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::uint16_t intensity = 8;

} // namespace

std::uint16_t ConsoleTerminal::colour_bits(std::uint32_t colour) {
    auto bits = bits_of_colour[colour & 7];
    // Colour 9 has 9 & 7 = 1, which gives 4, and with the intensity bit 12.
    return colour >= 8 ? static_cast<std::uint16_t>(bits | intensity) : bits;
}

std::uint32_t ConsoleTerminal::colour_of_bits(std::uint16_t bits) {
    std::uint32_t colour = bits_of_colour[bits & 7];
    return (bits & intensity) != 0 ? colour + 8 : colour;
}

ConsoleTerminal::ConsoleTerminal(TerminalIo io) : m_io(std::move(io)) {
    if (auto attributes = m_io.console_attributes()) {
        // The foreground is in the low four bits: 0x1F gives foreground 15 and background 4.
        m_default_foreground = colour_of_bits(*attributes & 0xF);
        m_default_background = colour_of_bits((*attributes >> 4) & 0xF);
    }
    m_foreground = m_default_foreground;
    m_background = m_default_background;
}

bool ConsoleTerminal::set_foreground(std::uint32_t colour) {
    m_foreground = colour;
    apply();
    return true;
}

bool ConsoleTerminal::reset() {
    m_foreground = m_default_foreground;
    m_background = m_default_background;
    apply();
    return true;
}

void ConsoleTerminal::apply() {
    // Text still buffered has to go out first, or it would appear in the new colours.
    m_io.flush_streams();
    auto attributes =
        static_cast<std::uint16_t>(colour_bits(m_foreground) + 16 * colour_bits(m_background));
    // A redirected stream is no console; the text then simply stays uncoloured.
    static_cast<void>(m_io.set_console_attributes(attributes));
}

} // namespace runner::term
