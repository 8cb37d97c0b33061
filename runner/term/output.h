#pragma once

#include <string_view>

namespace runner {

class Terminal;

// Where a report format writes: a terminal object (standard output, or a recording in the tests),
// which can also set colours. Errors are thrown as std::system_error.
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual void flush() = 0;
    // The terminal object behind this sink, when it is one.
    virtual Terminal* terminal() { return nullptr; }
};

} // namespace runner
