#include "runner/core/debug_text.h"

namespace runner::detail {

namespace {

// Bytes of an object that has no text of its own shown in full; a larger one is cut after them.
constexpr std::size_t shown_object_bytes = 64;

constexpr char hex_digits[] = "0123456789abcdef";

} // namespace

std::string address_text(std::uintptr_t address) {
    char text[2 * sizeof address + 2];
    const auto [end, error] = std::to_chars(text, text + sizeof text, address, 16);
    return "0x" + std::string(text, error == std::errc() ? end : text);
}

std::string bytes_text(std::string_view type, const unsigned char* bytes, std::size_t size) {
    std::string out(type);
    out += '{';
    for (std::size_t i = 0; i < size && i < shown_object_bytes; ++i) {
        if (i > 0)
            out += ' ';
        out += hex_digits[bytes[i] >> 4];
        out += hex_digits[bytes[i] & 0xF];
    }
    if (size > shown_object_bytes)
        out += " ... (" + std::to_string(size) + " bytes)";
    return out + '}';
}

} // namespace runner::detail
