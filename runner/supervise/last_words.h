#pragma once

#include "platform/side_pipes.h"
#include "runner/core/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The worker's last words: as the worker process ends by a fault, an abort, a call of exit or a
// failure that cannot unwind, the thread that ends it says so on a pipe of its own, naming itself
// and the test it works for. The run reads them once the worker has died. Written with one
// system call from a signal handler, so every piece is formatted without allocating.
namespace runner::supervise {

enum class Ending : std::uint8_t {
    Signal,           // code: the signal's number
    Exception,        // code: the Windows exception's status
    InvalidParameter, // Windows: the C runtime's invalid-parameter handler
    PureCall,         // Windows: a pure virtual function called
    Exit,             // exit() on the thread; code: its status, when status_known
    QuickExit,        // quick_exit() on the thread
    NonUnwinding,     // a failure that cannot unwind, reported in the test's output already
    Terminate,        // std::terminate on a thread outside any test; message: why
};

struct LastWords {
    std::optional<TestId> test;
    Ending ending = Ending::Signal;
    std::uint32_t code = 0;
    bool status_known = false;
    std::uint64_t thread_id = 0;
    std::string thread_name;
    bool backtrace_note_written = false;
    // What the thread said of its end, cut to fit the words' one write: for Terminate.
    std::string message;
};

// From now on every fatal ending of this process is told on `pipe`, which must stay open for the
// rest of the process.
void speak_last_words_to(platform::SidePipeEnd& pipe);

// Tells of a failure that cannot unwind on the calling thread, whose process is about to end by
// the platform's fail-fast abort (which no handler sees).
void say_last_words_of_non_unwinding_failure() noexcept;

// The first last words in what the pipe held, if any.
std::optional<LastWords> first_last_words(std::string_view bytes);

} // namespace runner::supervise
