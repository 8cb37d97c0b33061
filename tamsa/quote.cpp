#include "tamsa/quote.h"

#include <nlohmann/json.hpp>

namespace tamsa {

std::string json_quoted(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string quoted_excerpt(std::string_view text, std::size_t max_chars) {
    // Cut before the lead byte of the first character past the limit, so that no character is
    // split (a continuation byte is 10xxxxxx).
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
        if (starts_char && chars++ == max_chars) {
            return json_quoted(text.substr(0, at)) + "\xE2\x80\xA6";
        }
    }
    return json_quoted(text);
}

} // namespace tamsa
