#pragma once

#include "runner/term/expand.h"
#include "runner/term/terminal.h"
#include "runner/term/terminfo.h"

#include <cstdint>
#include <functional>
#include <string_view>

// A terminal that writes the escape sequences of a terminfo entry.
namespace runner::term {

class TerminfoTerminal final : public Terminal {
public:
    using Writer = std::function<void(std::string_view)>;

    TerminfoTerminal(TermInfo entry, Writer write);

    void write(std::string_view bytes) override { m_write(bytes); }
    // Writes are unbuffered.
    void flush() override {}
    // Colours 8-15 beyond the colour count fall back to their dim forms 0-7.
    bool set_foreground(std::uint32_t colour) override;
    // Writes the first of sgr0, sgr and op that the entry has.
    bool reset() override;

    // The entry's "colors" when it has both setaf and setab, else 0.
    std::uint32_t colour_count() const { return m_colour_count; }
    const TermInfo& entry() const { return m_entry; }

private:
    TermInfo m_entry;
    Writer m_write;
    std::uint32_t m_colour_count = 0;
    StaticVariables m_statics{};
};

} // namespace runner::term
