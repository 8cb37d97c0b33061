#pragma once

#include <string_view>

namespace runner {

class Terminal;

// Where a report format writes: standard output, as a plain stream or through a terminal object
// that can also set colours. Errors are thrown as std::system_error.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() = 0;
    // The terminal object behind this sink, when it is one.
    virtual Terminal* terminal() { return nullptr; }
};

// Plain standard output: each write reaches the stream at once, as one write.
class StdoutSink final : public OutputSink {
public:
    void write(std::string_view bytes) override;
    void flush() override {}
};

} // namespace runner
