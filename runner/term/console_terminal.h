#pragma once

#include "runner/term/terminal.h"
#include "runner/term/terminal_io.h"

#include <cstdint>

// A terminal that colours by setting the Windows console's text attributes. When standard output
// is not a console (and always on POSIX) the attribute calls have no effect.
namespace runner::term {

class ConsoleTerminal final : public Terminal {
public:
    // Reads the console's colours now; they are what reset() returns to. Without a console the
    // defaults are white on black.
    explicit ConsoleTerminal(TerminalIo io);

    void write(std::string_view bytes) override { m_io.write(bytes); }
    void flush() override {}
    bool set_foreground(std::uint32_t colour) override;
    bool reset() override;

    // The console attribute bits of a colour number (bit 0 blue, 1 green, 2 red, 3 intensity)
    // and back; the table is its own inverse.
    static std::uint16_t colour_bits(std::uint32_t colour);
    static std::uint32_t colour_of_bits(std::uint16_t bits);

private:
    void apply();

    TerminalIo m_io;
    std::uint32_t m_default_foreground = 7;
    std::uint32_t m_default_background = 0;
    std::uint32_t m_foreground = 7;
    std::uint32_t m_background = 0;
};

} // namespace runner::term
