#include "runner/exec/capture.h"

#include "platform/stdio.h"
#include "platform/thread.h"
#include "runner/exec/panic.h"

#include <cstdio>
#include <exception>
#include <iostream>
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

// A thread's output state. `held` counts the std stream insertions in progress on this thread
// whose lock it holds; their bytes wait in `pending` until the insertion ends, so that each one
// reaches its destination whole.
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

struct ThreadOutput {
    CaptureRef sink;
    int held = 0;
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

    void begin_insertion() {
        stream_lock().lock();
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
        stream_lock().unlock();
        return ok;
    }
};

// Made on the thread's first print, released when it ends (through the platform, not as a
// thread_local object: see platform::at_thread_exit).
thread_local ThreadOutput* t_output = nullptr;

void release_thread_output() {
    t_output_gone = true;
    delete std::exchange(t_output, nullptr);
}

ThreadOutput& thread_output() {
    if (t_output == nullptr) {
        t_output = new ThreadOutput;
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

[[noreturn]] void print_failed(std::string_view stream, const std::system_error& error) {
    panic("failed printing to " + std::string(stream) + ": " + error.code().message());
}

void print(StdStream stream, std::string_view bytes) {
    if (!t_output_gone && (thread_output().sink || thread_output().held > 0)) {
        thread_output().emit(stream, bytes);
        return;
    }
    try {
        const std::lock_guard lock(stream_lock());
        platform::write_std(stream, bytes);
    } catch (const std::system_error& error) {
        print_failed(stream == StdStream::Out ? "stdout" : "stderr", error);
    }
}

} // namespace

void CaptureBuffer::append(std::string_view bytes) {
    const std::lock_guard lock(m_mutex);
    m_bytes.append(bytes);
}

std::string CaptureBuffer::copy() const {
    const std::lock_guard lock(m_mutex);
    return m_bytes;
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
}

} // namespace runner
