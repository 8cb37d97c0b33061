#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

// Per-test output capture. While a thread's capture sink is set, the print functions below, the
// std::cout / std::cerr / std::clog streams (once stream capture is installed) and the failure
// report append to the sink's buffer instead of reaching the process's streams. Bytes written
// straight to the file descriptors, the C stdio functions (printf) and the output of child
// processes are not captured.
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

// Sets the calling thread's capture sink (none when given none) for its lifetime, then clears it,
// also when an exception passes.
class CaptureScope {
public:
    explicit CaptureScope(CaptureRef sink) { set_capture_sink(std::move(sink)); }
    ~CaptureScope() { set_capture_sink(nullptr); }
    CaptureScope(const CaptureScope&) = delete;
    CaptureScope& operator=(const CaptureScope&) = delete;
};

// Capture-aware printing to standard output and standard error. Without a sink each call reaches
// the stream as one write; a write error aborts the calling thread (panic).
void print_out(std::string_view bytes);
void print_err(std::string_view bytes);

// Routes std::cout, std::cerr and std::clog through the calling thread's capture sink. Idempotent.
// Each insertion (one operator<< call, std::endl, flush) is written whole and under one process-
// wide lock, so threads printing at the same time neither interleave inside an insertion nor race
// on the streams' state. Manipulators that change the shared format state (std::setw, std::hex,
// precision) still act on all threads at once: format into a std::ostringstream of your own when
// several threads print formatted values.
void install_stream_capture();

// Takes the lock under which the print functions and the captured std streams write, and never
// releases it: for a failure that ends the process, so that no other thread's output follows.
void lock_std_streams_for_good();

} // namespace runner
