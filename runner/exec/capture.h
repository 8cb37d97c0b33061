#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Per-test output capture. While a thread's capture sink is set, the print functions below, the
// std::cout / std::cerr / std::clog streams (once stream capture is installed) and the failure
// report append to the sink's buffer instead of reaching the process's streams. Bytes written
// straight to the file descriptors, and the output of child processes, are not captured.
namespace runner {

class CaptureBuffer {
public:
    void append(std::string_view bytes);
    std::string copy() const;

private:
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

using CaptureRef = std::shared_ptr<CaptureBuffer>;

// Sets (or, with nullptr, clears) the calling thread's capture sink; returns the previous one.
CaptureRef set_capture_sink(CaptureRef sink);
CaptureRef current_capture_sink();

// Capture-aware printing to standard output and standard error.
void print_out(std::string_view bytes);
void print_err(std::string_view bytes);

// Routes std::cout, std::cerr and std::clog through the calling thread's capture sink. Idempotent.
void install_stream_capture();

} // namespace runner
