/*
 * Lets a dying worker thread leave one small binary frame on a pipe, and lets the run decode that
 * frame afterwards. The callbacks registered here and the direct call for non-unwinding failures
 * meet in one function, which looks up the calling thread's test and name and writes the frame.
 * The pipe pointer is the state they share, and until it is set nothing is written. Writer and
 * decoder agree only by the order of their fields, so a change to one needs the same change in the
 * other.
 */
#include "runner/supervise/last_words.h"

#include "platform/fatal.h"
#include "platform/thread.h"
#include "runner/core/current_test.h"
#include "runner/core/panic.h"
#include "runner/core/spawn.h"
#include "runner/supervise/wire.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace runner::supervise {

namespace {

constexpr std::uint8_t last_words_kind = 'L';
// Long thread names are cut, so that the words fit in one whole write.
constexpr std::size_t max_name_size = 256;

// Atomic because whichever thread is ending reads it, perhaps inside a signal handler.
std::atomic<platform::SidePipeEnd*> g_pipe{nullptr};

// A frame in the form that wire::FrameReader reads, built in place without allocating.
class FixedFrame {
public:
    explicit FixedFrame(std::uint8_t kind) {
        // The first four bytes are kept for the length, which is known only in finish().
        m_size = 4;
        u8(kind);
    }
    void u8(std::uint8_t value) { put(value, 1); }
    void u32(std::uint32_t value) { put(value, 4); }
    void u64(std::uint64_t value) { put(value, 8); }
    void text(std::string_view value) {
        u64(value.size());
        for (const char c : value)
            u8(static_cast<std::uint8_t>(c));
    }
    // The longest text that still fits whole, with its length.
    std::size_t room_for_text() const {
        // The 8 is the text's own length field. If the array held 512 bytes and 293 were used, 301
        // would be taken and 211 left for the text. The comparison keeps the unsigned subtraction
        // from wrapping.
        const std::size_t used = m_size + 8;
        return used < sizeof m_bytes ? sizeof m_bytes - used : 0;
    }
    std::string_view finish() {
        // The length counts the kind byte and the fields but not itself. The returned view points
        // into this object, which must outlive the write.
        const std::size_t length = m_size - 4;
        for (std::size_t i = 0; i < 4; ++i)
            m_bytes[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
        return {m_bytes, m_size};
    }

private:
    // Low byte first: 0x1234 put as four bytes becomes 34 12 00 00. Bytes beyond the end of the
    // array are dropped, so callers size their texts beforehand.
    void put(std::uint64_t value, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes && m_size < sizeof m_bytes; ++i)
            m_bytes[m_size++] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }

    char m_bytes[platform::SidePipeEnd::atomic_size];
    std::size_t m_size = 0;
};

void say(Ending ending, std::uint32_t code, bool status_known = false,
         std::string_view message = {}) noexcept {
    platform::SidePipeEnd* pipe = g_pipe.load();
    if (pipe == nullptr)
        return;
    const std::optional<TestId> test = current_test_id();
    std::string_view name = current_thread_display_name_view();
    if (name.size() > max_name_size)
        name = name.substr(0, max_name_size);
    FixedFrame frame(last_words_kind);
    frame.u8(test.has_value());
    // The id is written even without a test, to keep the layout fixed. The flag before it tells
    // test 0 from no test.
    frame.u64(test.value_or(0));
    frame.u8(static_cast<std::uint8_t>(ending));
    frame.u32(code);
    frame.u8(status_known);
    frame.u64(platform::current_thread_id());
    frame.u8(backtrace_note_written());
    frame.text(name);
    // The message goes last because it takes whatever room the other fields leave.
    frame.text(message.substr(0, std::min(message.size(), frame.room_for_text())));
    pipe->write_whole(frame.finish());
}

Ending ending_of(platform::FatalEnding::Kind kind) {
    using Kind = platform::FatalEnding::Kind;
    switch (kind) {
    case Kind::Signal:
        return Ending::Signal;
    case Kind::Exception:
        return Ending::Exception;
    case Kind::InvalidParameter:
        return Ending::InvalidParameter;
    case Kind::PureCall:
        return Ending::PureCall;
    case Kind::Exit:
        return Ending::Exit;
    case Kind::QuickExit:
        // Leaves the switch for the return below, which also gives the function a value on every
        // path.
        break;
    }
    return Ending::QuickExit;
}

void on_stray_terminate(std::string_view message) noexcept {
    say(Ending::Terminate, 0, false, message);
}

void on_fatal_ending(const platform::FatalEnding& ending) noexcept {
    // exit() on a thread that works for no test is the worker's own end.
    const bool exit_call = ending.kind == platform::FatalEnding::Kind::Exit ||
                           ending.kind == platform::FatalEnding::Kind::QuickExit;
    if (exit_call && !current_test_id())
        return;
    // This must come before _Exit, which runs no exit handlers and so gives no later chance to
    // speak.
    say(ending_of(ending.kind), ending.code, ending.status_known);
    // A test that called exit has ended its run: the process ends now, with that status, rather
    // than destroy its static objects under the tests still running (which might then crash).
    if (ending.kind == platform::FatalEnding::Kind::Exit && ending.status_known)
        std::_Exit(static_cast<int>(ending.code));
}

} // namespace

void speak_last_words_to(platform::SidePipeEnd& pipe) {
    // The pipe is set before the observers are registered, so an ending seen in between already
    // has somewhere to write.
    g_pipe.store(&pipe);
    platform::observe_fatal_endings(&on_fatal_ending);
    observe_stray_terminate(&on_stray_terminate);
}

void say_last_words_of_non_unwinding_failure() noexcept {
    say(Ending::NonUnwinding, 0);
}

std::optional<LastWords> first_last_words(std::string_view bytes) {
    wire::FrameStream stream;
    stream.add(bytes);
    std::optional<wire::FrameReader> frame = stream.next();
    if (!frame || frame->kind() != last_words_kind)
        return std::nullopt;
    LastWords words;
    const bool has_test = frame->u8() != 0;
    const auto test = static_cast<TestId>(frame->u64());
    if (has_test)
        words.test = test;
    const std::uint8_t ending = frame->u8();
    // Checked before the cast, so that no value outside the enum gets in. Terminate has to stay
    // the last enumerator for this bound to hold.
    if (ending > static_cast<std::uint8_t>(Ending::Terminate))
        return std::nullopt;
    words.ending = static_cast<Ending>(ending);
    words.code = frame->u32();
    words.status_known = frame->u8() != 0;
    words.thread_id = frame->u64();
    words.backtrace_note_written = frame->u8() != 0;
    words.thread_name = frame->text();
    words.message = frame->text();
    // One check after the last read covers a frame that ended early in any field, and the
    // half-filled words are dropped.
    if (!frame->ok())
        return std::nullopt;
    return words;
}

} // namespace runner::supervise
