#pragma once

#include "runner/term/terminal.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// A test double for a report's output: keeps each write, flush, colour set and reset as a piece of
// its own, so tests can compare the exact sequence a report produced. Can pose as a terminal object
// or as a plain sink, and can fail on a chosen write or colour change.
namespace runner::testing {

struct Piece {
    enum class Kind { Write, Flush, SetForeground, Reset };
    Kind kind;
    std::string text;         // Write
    std::uint32_t colour = 0; // SetForeground

    bool operator==(const Piece&) const = default;
};

inline Piece write_piece(std::string_view text) {
    return {Piece::Kind::Write, std::string(text)};
}
inline Piece flush_piece() {
    return {Piece::Kind::Flush, {}};
}
inline Piece foreground_piece(std::uint32_t colour) {
    return {Piece::Kind::SetForeground, {}, colour};
}
inline Piece reset_piece() {
    return {Piece::Kind::Reset, {}};
}

inline void PrintTo(const Piece& piece, std::ostream* os) {
    switch (piece.kind) {
    case Piece::Kind::Write: {
        *os << "write \"";
        for (const char c : piece.text) {
            if (c == '\n') {
                *os << "\\n";
            } else if (c == '"' || c == '\\') {
                *os << '\\' << c;
            } else {
                *os << c;
            }
        }
        *os << '"';
        break;
    }
    case Piece::Kind::Flush:
        *os << "flush";
        break;
    case Piece::Kind::SetForeground:
        *os << "fg " << piece.colour;
        break;
    case Piece::Kind::Reset:
        *os << "reset";
        break;
    }
}

using Pieces = std::vector<Piece>;

// A plain piece as the reports write it: the text, then a flush.
inline Pieces plain(std::string_view text) {
    return {write_piece(text), flush_piece()};
}
// A coloured word through a terminal object: colour, word, reset, flush.
inline Pieces coloured(std::string_view text, std::uint32_t colour) {
    return {foreground_piece(colour), write_piece(text), reset_piece(), flush_piece()};
}
inline Pieces concat(std::initializer_list<Pieces> parts) {
    Pieces all;
    for (const Pieces& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct Recording {
    Pieces pieces;
    // When set, the write with this number (counted from 0) throws and is not recorded.
    std::optional<std::size_t> fail_on_write;
    bool fail_on_colour = false;
    std::size_t writes = 0;

    // The written texts alone, in order.
    std::vector<std::string> write_texts() const {
        std::vector<std::string> texts;
        for (const Piece& p : pieces) {
            if (p.kind == Piece::Kind::Write)
                texts.push_back(p.text);
        }
        return texts;
    }
    // Everything written, as one text.
    std::string text() const {
        std::string all;
        for (const Piece& p : pieces)
            all += p.text;
        return all;
    }
};

class RecordingTerminal final : public Terminal {
public:
    enum class Pose { Terminal, PlainSink };

    RecordingTerminal(std::shared_ptr<Recording> recording, Pose pose)
        : m_recording(std::move(recording)), m_pose(pose) {}

    void write(std::string_view bytes) override {
        if (m_recording->fail_on_write == m_recording->writes++)
            throw_error();
        m_recording->pieces.push_back(write_piece(bytes));
    }
    void flush() override { m_recording->pieces.push_back(flush_piece()); }
    bool set_foreground(std::uint32_t colour) override {
        if (m_recording->fail_on_colour)
            throw_error();
        m_recording->pieces.push_back(foreground_piece(colour));
        return true;
    }
    bool reset() override {
        m_recording->pieces.push_back(reset_piece());
        return true;
    }
    Terminal* terminal() override { return m_pose == Pose::Terminal ? this : nullptr; }

private:
    [[noreturn]] static void throw_error() {
        throw std::system_error(std::make_error_code(std::errc::broken_pipe), "recorded write");
    }

    std::shared_ptr<Recording> m_recording;
    Pose m_pose;
};

} // namespace runner::testing
