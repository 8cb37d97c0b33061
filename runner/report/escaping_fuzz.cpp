// Feeds arbitrary bytes to the JSON and XML writers and checks what their readers would see.
#include "platform/utf8.h"
#include "runner/report/json_writer.h"
#include "runner/report/number_text.h"
#include "runner/report/xml_writer.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Calls abort instead of using assert, so that the checks also work in builds with NDEBUG and the
// fuzzer sees a crash.
void check(bool condition) {
    if (!condition)
        std::abort();
}

// Text that the XML writers pass through unchanged: valid UTF-8 with no character XML 1.0 forbids.
bool xml_safe(std::string_view text) {
    if (platform::utf8::lossy(text) != text)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return false;
        // U+FFFE and U+FFFF are valid UTF-8 but forbidden in XML 1.0. Near the end of the text
        // substr returns a shorter piece, which cannot match.
        if (text.substr(i, 3) == "\xEF\xBF\xBE" || text.substr(i, 3) == "\xEF\xBF\xBF")
            return false;
    }
    return true;
}

// Reads CDATA sections and line-break references back as a parser would; aborts on anything else.
std::string read_cdata(std::string_view xml) {
    std::string text;
    while (!xml.empty()) {
        if (xml.starts_with("<![CDATA[")) {
            xml.remove_prefix(9);
            // The first "]]>" closes the section, so input that contains this sequence survives
            // only if the writer splits it over two sections, whose contents are joined here.
            const auto end = xml.find("]]>");
            check(end != std::string_view::npos);
            text += xml.substr(0, end);
            xml.remove_prefix(end + 3);
        } else if (xml.starts_with("&#xA;")) {
            text += '\n';
            xml.remove_prefix(5);
        } else {
            check(xml.starts_with("&#xD;"));
            text += '\r';
            xml.remove_prefix(5);
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string line = runner::JsonLine().text("t", bytes).finish();
    check(line.find('\n') == line.size() - 1);
    if (platform::utf8::lossy(bytes) == bytes)
        check(nlohmann::json::parse(line)["t"].get<std::string>() == bytes);

    // In pieces, cut every few bytes by the first byte's say, the text and its CDATA form are
    // what they are whole.
    const std::size_t step = size == 0 ? 1 : 1 + data[0] % 7;
    platform::utf8::LossyDecoder decoder;
    runner::XmlCdataEncoder encoder;
    std::string text_in_pieces;
    std::string cdata_in_pieces;
    for (std::size_t at = 0; at < size; at += step) {
        std::string text;
        decoder.feed(bytes.substr(at, step), text);
        text_in_pieces += text;
        encoder.feed(text, cdata_in_pieces);
    }
    std::string rest;
    decoder.finish(rest);
    text_in_pieces += rest;
    encoder.feed(rest, cdata_in_pieces);
    encoder.finish(cdata_in_pieces);
    check(text_in_pieces == platform::utf8::lossy(bytes));

    const std::string cdata = runner::xml_cdata_text(bytes);
    check(cdata_in_pieces == cdata);
    check(cdata.find_first_of("\r\n") == std::string::npos);
    const std::string read = read_cdata(cdata);
    if (xml_safe(bytes))
        check(read == bytes);

    const std::string attribute = runner::xml_attribute_value(bytes);
    check(attribute.find_first_of("\"<\r\n\t") == std::string::npos);

    if (size >= sizeof(double)) {
        double value;
        std::memcpy(&value, data, sizeof value);
        if (std::isfinite(value)) {
            const std::string text = runner::number_text(value);
            check(text.find_first_of("eE") == std::string::npos);
            double back = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            check(result.ptr == text.data() + text.size() && back == value);
        }
    }
    return 0;
}
