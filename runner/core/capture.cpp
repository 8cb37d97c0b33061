#include "runner/core/capture.h"

#include "platform/stdio.h"
#include "platform/thread.h"
#include "runner/core/panic.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <ostream>
#include <streambuf>
#include <system_error>
#include <utility>

namespace runner {

namespace {

using platform::StdStream;

// The lock under which uncaptured output reaches the process's streams, held for the whole of a
// std stream insertion. Never destroyed: threads may still print while the process exits.
std::recursive_mutex& stream_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Set once the calling thread's output state is destroyed (thread exit; on the main thread, before
// the destructors of static objects, which may still print).
thread_local bool t_output_gone = false;

bool write_uncaptured(StdStream stream, std::string_view bytes) {
    try {
        const std::lock_guard lock(stream_lock());
        platform::write_std(stream, bytes);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// A thread's output state. `held` counts the std stream insertions in progress on this thread;
// their bytes wait in `pending` until the insertion ends, so that each one reaches its
// destination whole. An insertion that starts while the thread captures goes to the thread's own
// sink and takes no lock of the process's: bit i of `locked` tells whether insertion level i
// took the stream lock (levels from 64 on always do).
struct ThreadOutput {
    CaptureRef sink;
    int held = 0;
    std::uint64_t locked = 0;
    std::string pending[2];

    // An insertion that an exception interrupted never signals its end; let go at thread exit.
    ~ThreadOutput() {
        while (held > 0)
            end_insertion();
    }

    bool deliver(StdStream stream, std::string_view bytes) {
        if (bytes.empty())
            return true;
        if (sink) {
            sink->append(bytes);
            return true;
        }
        return write_uncaptured(stream, bytes); // a failure turns the std stream bad
    }

    bool emit(StdStream stream, std::string_view bytes) {
        if (held > 0) {
            pending[stream == StdStream::Out ? 0 : 1].append(bytes);
            return true;
        }
        return deliver(stream, bytes);
    }

    static std::uint64_t level_bit(int level) { return level < 64 ? std::uint64_t{1} << level : 0; }

    void begin_insertion() {
        const std::uint64_t bit = level_bit(held);
        if (sink && bit != 0) {
            locked &= ~bit;
        } else {
            stream_lock().lock();
            locked |= bit;
        }
        ++held;
    }

    bool end_insertion() {
        if (held == 0)
            return true;
        bool ok = deliver(StdStream::Out, pending[0]);
        ok = deliver(StdStream::Err, pending[1]) && ok;
        pending[0].clear();
        pending[1].clear();
        --held;
        const std::uint64_t bit = level_bit(held);
        if (bit == 0 || (locked & bit) != 0)
            stream_lock().unlock();
        return ok;
    }
};

// Made on the thread's first print in the thread's own storage, with no allocation (a thread that
// allocates sets up a cache of the allocator's, and takes it down as it ends), and destroyed when
// the thread ends: through the platform, not as a thread_local object (see
// platform::at_thread_exit).
alignas(ThreadOutput) thread_local unsigned char t_output_storage[sizeof(ThreadOutput)];
thread_local ThreadOutput* t_output = nullptr;

void release_thread_output() {
    t_output_gone = true;
    std::exchange(t_output, nullptr)->~ThreadOutput();
}

ThreadOutput& thread_output() {
    if (t_output == nullptr) {
        t_output = new (t_output_storage) ThreadOutput;
        platform::at_thread_exit(release_thread_output);
    }
    return *t_output;
}

bool emit(StdStream stream, std::string_view bytes) {
    return t_output_gone ? write_uncaptured(stream, bytes) : thread_output().emit(stream, bytes);
}

// The buffer behind std::cout, std::cerr and std::clog: no buffer of its own, every byte goes to
// the calling thread's output state.
class DispatchBuf final : public std::streambuf {
public:
    explicit DispatchBuf(StdStream stream) : m_stream(stream) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return emit(m_stream, {&byte, 1}) ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        return emit(m_stream, {bytes, static_cast<std::size_t>(count)}) ? count : 0;
    }

    // With unitbuf set, every insertion's sentry ends by calling this.
    int sync() override { return t_output_gone || thread_output().end_insertion() ? 0 : -1; }

private:
    StdStream m_stream;
};

// The buffer of the stream that std::cout, std::cerr and std::clog are tied to: every insertion's
// sentry starts by flushing it, which is where the insertion takes the lock. During unwinding the
// sentry will not signal the end, so no lock is taken then.
class InsertionLockBuf final : public std::streambuf {
protected:
    int sync() override {
        if (std::uncaught_exceptions() == 0 && !t_output_gone)
            thread_output().begin_insertion();
        return 0;
    }
};

// Where the print functions and the thread streams send their bytes: the thread's output state
// while it captures or is inside a std stream insertion (whose bytes these must not overtake), else
// the process's stream. Throws std::system_error when that write fails.
void send(StdStream stream, std::string_view bytes) {
    if (!t_output_gone) {
        ThreadOutput& output = thread_output();
        if (output.sink || output.held > 0) {
            output.emit(stream, bytes);
            return;
        }
    }
    const std::lock_guard lock(stream_lock());
    platform::write_std(stream, bytes);
}

[[noreturn]] void print_failed(std::string_view stream, const std::system_error& error) {
    panic("failed printing to " + std::string(stream) + ": " + error.code().message());
}

void print(StdStream stream, std::string_view bytes) {
    try {
        send(stream, bytes);
    } catch (const std::system_error& error) {
        print_failed(stream == StdStream::Out ? "stdout" : "stderr", error);
    }
}

// The buffer of a thread's own stream. Whole, it collects what an insertion writes and sends it on
// when the insertion ends (the stream is unitbuf); otherwise every piece goes on at once.
class ThreadStreamBuf final : public std::streambuf {
public:
    ThreadStreamBuf(StdStream stream, bool whole) : m_stream(stream), m_whole(whole) {}

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        if (m_whole) {
            m_pending.push_back(byte);
            return c;
        }
        return send_on({&byte, 1}) ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* bytes, std::streamsize count) override {
        const std::string_view piece(bytes, static_cast<std::size_t>(count));
        if (m_whole) {
            m_pending.append(piece);
            return count;
        }
        return send_on(piece) ? count : 0;
    }

    int sync() override {
        if (m_pending.empty())
            return 0;
        const bool sent = send_on(m_pending);
        m_pending.clear();
        return sent ? 0 : -1;
    }

private:
    bool send_on(std::string_view bytes) {
        if (bytes.empty())
            return true;
        try {
            send(m_stream, bytes);
            return true;
        } catch (const std::system_error&) {
            return false; // the stream turns bad
        }
    }

    StdStream m_stream;
    bool m_whole;
    std::string m_pending;
};

struct ThreadStreams {
    explicit ThreadStreams(bool whole)
        : out_buf(StdStream::Out, whole), err_buf(StdStream::Err, whole), out(&out_buf),
          err(&err_buf) {
        out.setf(std::ios_base::unitbuf);
        err.setf(std::ios_base::unitbuf);
    }

    ThreadStreamBuf out_buf;
    ThreadStreamBuf err_buf;
    std::ostream out;
    std::ostream err;
};

// Made on the thread's first use, released when it ends, like its output state.
thread_local ThreadStreams* t_streams = nullptr;
thread_local bool t_streams_gone = false;
// The streams of a thread that prints after its own are gone. Never destroyed (nothing would run
// the destructor); writing straight through, they own no memory that this would lose.
alignas(ThreadStreams) thread_local unsigned char t_late_streams[sizeof(ThreadStreams)];

void release_thread_streams() {
    ThreadStreams* streams = std::exchange(t_streams, nullptr);
    t_streams_gone = true;
    // What an insertion that an exception interrupted left behind.
    streams->out_buf.pubsync();
    streams->err_buf.pubsync();
    delete streams;
}

ThreadStreams& thread_streams() {
    if (t_streams != nullptr)
        return *t_streams;
    if (t_streams_gone || t_output_gone) {
        t_streams = new (t_late_streams) ThreadStreams(false);
        return *t_streams;
    }
    // Registered first, so that the output state outlives the streams, which hand it their rest.
    thread_output();
    t_streams = new ThreadStreams(true);
    platform::at_thread_exit(release_thread_streams);
    return *t_streams;
}

} // namespace

void CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(m_mutex);
    if (m_forward)
        m_forward(bytes);
    else
        m_output.append(bytes);
}

CapturedOutput CaptureBuffer::take() {
    const std::lock_guard lock(m_mutex);
    return std::move(m_output);
}

std::string CaptureBuffer::copy() const {
    const std::lock_guard lock(m_mutex);
    return m_output.to_string();
}

CaptureRef set_capture_sink(CaptureRef sink) {
    if (t_output_gone)
        return nullptr;
    std::swap(thread_output().sink, sink);
    return sink;
}

CaptureRef current_capture_sink() {
    return t_output_gone ? nullptr : thread_output().sink;
}

void print_out(std::string_view bytes) {
    print(StdStream::Out, bytes);
}

void print_err(std::string_view bytes) {
    print(StdStream::Err, bytes);
}

std::ostream& thread_out() {
    return thread_streams().out;
}

std::ostream& thread_err() {
    return thread_streams().err;
}

void install_stream_capture() {
    static std::once_flag once;
    std::call_once(once, [] {
        // What was written before still sits in the old buffers.
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::fflush(nullptr);
        // Never destroyed, like the streams themselves.
        auto* out = new DispatchBuf(StdStream::Out);
        auto* err = new DispatchBuf(StdStream::Err);
        auto* lock = new std::ostream(new InsertionLockBuf);
        const std::pair<std::ostream*, std::streambuf*> streams[] = {
            {&std::cout, out}, {&std::cerr, err}, {&std::clog, err}};
        for (const auto& [stream, buffer] : streams) {
            stream->rdbuf(buffer);
            stream->tie(lock);
            stream->setf(std::ios_base::unitbuf);
        }
    });
}

void lock_std_streams_for_good() {
    stream_lock().lock();
    platform::hold_std_streams_for_good();
}

} // namespace runner
