#pragma once

#include "runner/core/captured_output.h"

#include <functional>
#include <string>
#include <string_view>

// How the reports show captured output: as text, each invalid UTF-8 sequence replaced by U+FFFD,
// in the syntax of the report, read and written piece by piece so that output spilled to a file
// never needs memory of its size.
namespace runner {

// A report's syntax for text: appends the form of a piece of valid UTF-8 text, and, at the end,
// whatever the last piece still holds back (a syntax may wait for the next piece to decide).
class TextEncoder {
public:
    virtual ~TextEncoder() = default;
    virtual void feed(std::string_view text, std::string& out) = 0;
    virtual void finish(std::string& /*out*/) {}
};

// The text as it is.
class PlainText final : public TextEncoder {
public:
    void feed(std::string_view text, std::string& out) override { out.append(text); }
};

// Hands `write` the encoded text of every captured byte, in order: one piece for output held in
// memory, one per piece of the file for spilled output, the encoder's end with the last. Nothing
// for empty output.
void write_captured_text(const CapturedOutput& output, TextEncoder& encoder,
                         const std::function<void(std::string_view)>& write);

} // namespace runner
