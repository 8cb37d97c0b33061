#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text the output benchmark prints: lines of log-like text, a few characters outside ASCII
// among them, written in pieces of 64 KiB as a chatty test would write lines, only fewer calls.
namespace output_bench {

inline constexpr int many_tests = 1'000;

inline const std::string& text_piece() {
    static const std::string piece = [] {
        std::string text;
        for (unsigned line = 0; text.size() < (64u << 10); ++line)
            text += "line " + std::to_string(line) +
                    ": connected to 127.0.0.1:8080, sent 512 bytes, got 200 OK (caf\xC3\xA9)\n";
        text.resize(64u << 10);
        return text;
    }();
    return piece;
}

template <class Write> void write_text(std::size_t bytes, Write write) {
    const std::string& piece = text_piece();
    for (std::size_t written = 0; written < bytes; written += piece.size())
        write(std::string_view(piece).substr(0, std::min(piece.size(), bytes - written)));
}

} // namespace output_bench
