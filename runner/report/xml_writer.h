#pragma once

#include "runner/report/captured_text.h"

#include <string>
#include <string_view>

// Escaping for the JUnit document, which stays well-formed XML 1.0 on a single line whatever bytes
// names and captured output hold. Both functions take raw bytes: invalid UTF-8 becomes U+FFFD
// first. Characters that XML 1.0 cannot carry at all, not even as a reference, are replaced: a
// control byte by its visible stand-in from the Control Pictures block (0x1B gives U+241B), and
// U+FFFE and U+FFFF by U+FFFD.
namespace runner {

// The value of a double-quoted attribute: & < > " become entity references and line feed,
// carriage return and tab become &#xA; &#xD; &#x9;, so that a parser reads back the same text
// (it would turn a raw one into a blank). Other text passes unchanged.
std::string xml_attribute_value(std::string_view bytes);

// Captured output as CDATA sections that a parser reads back as the same text: "]]>" and "<?"
// are split across two sections, and each line feed and carriage return travels between sections
// as &#xA; or &#xD;, so that the document has no line break and no carriage return. Sections left
// empty between two such references are dropped; the first and the last section always stay, so a
// lone line feed gives "<![CDATA[]]>&#xA;<![CDATA[]]>".
std::string xml_cdata_text(std::string_view bytes);

// xml_cdata_text for text that arrives in pieces (valid UTF-8, as write_captured_text hands it
// on): the pieces' results in order make what xml_cdata_text gives for the whole. A "]", "]]" or
// "<" at the end of a piece waits for the next, which may make it "]]>" or "<?".
class XmlCdataEncoder final : public TextEncoder {
public:
    void feed(std::string_view text, std::string& out) override;
    void finish(std::string& out) override;

private:
    void encode(std::string_view text, std::string& out, bool more);

    bool m_started = false;
    bool m_open = false; // inside a section
    std::string m_waiting;
    std::string m_joined;
};

} // namespace runner
