#include "runner/report/captured_text.h"

#include "platform/utf8.h"

namespace runner {

void write_captured_text(const CapturedOutput& output, TextEncoder& encoder,
                         const std::function<void(std::string_view)>& write) {
    if (output.empty())
        return;
    platform::utf8::LossyDecoder decoder;
    std::string text;
    // Each piece is written when the next arrives, so that the last one carries the end.
    std::string encoded;
    bool have_piece = false;
    output.for_each_piece([&](std::string_view bytes) {
        if (have_piece)
            write(encoded);
        encoded.clear();
        text.clear();
        decoder.feed(bytes, text);
        encoder.feed(text, encoded);
        have_piece = true;
    });
    text.clear();
    decoder.finish(text);
    encoder.feed(text, encoded);
    encoder.finish(encoded);
    write(encoded);
}

} // namespace runner
