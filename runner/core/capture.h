#pragma once

#include "runner/core/captured_output.h"

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

// Per-test output capture. While a thread's capture sink is set, the print functions below, the
// std::cout / std::cerr / std::clog streams (once stream capture is installed) and the failure
// report append to the sink's buffer instead of reaching the process's streams. Bytes written
// straight to the file descriptors, the C stdio functions (printf) and the output of child
// processes are not captured.
namespace runner {

// Where a forwarding capture buffer sends what is appended to it, called under the buffer's lock so
// that the pieces go on in the order they were appended.
using CaptureForward = std::function<void(std::string_view bytes)>;

// One test's output as it is captured, shared by the threads that print into it.
class CaptureBuffer {
public:
    // Spilling by this process's policy.
    CaptureBuffer() = default;
    // Spilling by `policy`, which outlives the buffer.
    explicit CaptureBuffer(const SpillPolicy& policy) : m_output(policy) {}
    // A buffer that keeps nothing and hands every piece to `forward` as it is appended: output
    // that must be out of the process the moment it is written, since the process may die.
    explicit CaptureBuffer(CaptureForward forward) : m_forward(std::move(forward)) {}

    void append(std::string_view bytes);
    // Takes what was captured so far; the buffer goes on empty.
    CapturedOutput take();
    // What was captured so far, in one string.
    std::string copy() const;

private:
    mutable std::mutex m_mutex;
    CapturedOutput m_output;
    CaptureForward m_forward;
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
// Each insertion (one operator<< call, std::endl, flush) is written whole: a capturing thread
// collects it in the thread's own state and appends it to its sink as it ends, taking no lock that
// another test's thread takes; an insertion that reaches the process's streams is written under
// one process-wide lock. Threads printing at the same time thus neither interleave inside an
// insertion nor race on the streams' buffers, which the streams do not have. Their format state
// (flags, width, precision, fill) is still one for all threads, and manipulators (std::hex,
// std::setw, ...) change it without any lock: threads that print formatted values at the same time
// race on it and see each other's formatting. Such threads print through thread_out() and
// thread_err(), whose format state is the thread's own.
void install_stream_capture();

// Streams of the calling thread's own, with their own format state and buffer, in place of
// std::cout and std::cerr when several threads print formatted values at once. What a thread
// inserts goes where print_out / print_err would send it at that moment: its capture sink when one
// is set, else the process's standard output / error. Each insertion arrives whole. A write error
// turns the stream bad, as it turns a captured std::cout, instead of aborting the thread as
// print_out does: the library ends each insertion in a destructor, which a panic must not leave.
// Made on a thread's first use and released when it ends; a thread that prints after that (a
// static object's destructor on the main thread at exit) gets streams that pass each piece
// straight on. Not to be shared with another thread.
std::ostream& thread_out();
std::ostream& thread_err();

// Takes the lock under which the print functions and the std streams write what no capture sink
// takes, and the lock of every write to the standard streams (platform::write_std: the reports
// too), and never releases them: for a failure that ends the process, so that no other thread's
// output follows it there. Captured output goes on into its sinks.
void lock_std_streams_for_good();

} // namespace runner
