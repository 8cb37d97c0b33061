#pragma once

#include "runner/core/records.h"
#include "runner/term/output.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The writing primitives and the pieces that the pretty and terse reports share. Every piece is
// flushed as soon as it is written, so report text and whatever tests print themselves (capture
// off) reach the console in the order they happened. Errors of the sink propagate as
// std::system_error.
namespace runner {

// Colour numbers of the terminal object.
namespace colour {
inline constexpr std::uint32_t red = 1;
inline constexpr std::uint32_t green = 2;
inline constexpr std::uint32_t yellow = 3;
inline constexpr std::uint32_t cyan = 6;
} // namespace colour

class ConsoleWriter {
public:
    ConsoleWriter(std::unique_ptr<OutputSink> out, bool use_color, std::size_t name_width);

    bool use_color() const { return m_use_color; }

    void write_plain(std::string_view text);
    // Coloured only through a terminal object with colour wanted; otherwise plain.
    void write_colored(std::string_view word, std::uint32_t colour);
    // "test {name} ... " or "test {name} - {mode} ... ", benchmark names filled to the name width.
    void write_test_name(const TestDescriptor& desc);

    // "\nrunning {count} {noun}{seed note}\n".
    void write_run_start(std::size_t count, std::optional<std::uint64_t> seed);
    // The warning for a test past its warning time; written wherever the cursor stands.
    void write_timeout(const TestDescriptor& desc);
    // "{name}: {kind}\n".
    void write_discovered(const TestDescriptor& desc, std::string_view kind);
    // A titled section: the captured output of the tests that have any, then their names in
    // byte order.
    void write_section(std::string_view title, const std::vector<DescriptorOutput>& tests);
    // "\ntest result: ..." through the closing empty line; answers whether nothing failed.
    bool write_test_result(const RunState& state);

private:
    std::unique_ptr<OutputSink> m_out;
    bool m_use_color;
    std::size_t m_name_width;
    std::string m_line; // reused for the line of each test, which is written once per test
};

} // namespace runner
