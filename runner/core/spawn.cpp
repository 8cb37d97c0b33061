#include "runner/core/spawn.h"

#include "platform/system.h"
#include "platform/thread.h"
#include "runner/core/capture.h"
#include "runner/core/current_test.h"
#include "runner/core/env_names.h"
#include "runner/core/env_number.h"
#include "runner/core/hook_slot.h"
#include "runner/core/panic.h"
#include "runner/core/source_place.h"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace runner {

namespace {

constexpr std::size_t default_stack_size = 2 * 1024 * 1024;

// The calling thread's name. One that fits is kept in place, as most test names do, so that naming
// a test's thread allocates nothing and registers nothing to run at its end: that was a thousand
// instructions of each test's run. A longer one lives on the heap until the thread ends (see
// platform::at_thread_exit).
constexpr std::size_t short_name_capacity = 64;
thread_local bool t_named = false;
thread_local std::size_t t_name_size = 0;
thread_local char t_short_name[short_name_capacity];
thread_local std::string* t_long_name = nullptr;

// Static objects are initialised on the main thread.
std::atomic<std::thread::id> g_main_thread{std::this_thread::get_id()};

HookSlot<ThreadStartHook>& thread_start_hook_slot() {
    // Never destroyed: threads may start while the process exits.
    static auto* slot = new HookSlot<ThreadStartHook>;
    return *slot;
}

std::function<void()> run_start_hook() {
    // Holding the shared pointer keeps the hook alive through the call even when another thread
    // replaces it meanwhile.
    const std::shared_ptr<const ThreadStartHook> hook = thread_start_hook_slot().get();
    return hook ? (*hook)() : std::function<void()>();
}

} // namespace

struct JoinHandle::State {
    // Owned by the handle and the thread's closure together, so a detached thread can still write
    // it after the handle is gone.
    std::atomic<bool> aborted{false};
};

bool JoinHandle::join() {
    if (!m_thread.joinable())
        throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                "join of a thread that was joined or detached");
    m_thread.join();
    // Joining first makes the thread's last write visible here, so the flag is final.
    return !m_state->aborted.load();
}

void JoinHandle::detach() {
    if (m_thread.joinable())
        m_thread.detach();
}

bool JoinHandle::joinable() const {
    return m_thread.joinable();
}

JoinHandle spawn_thread(std::string name, std::function<void()> body, SourcePlace at) {
    auto state = std::make_shared<JoinHandle::State>();
    std::function<void()> prologue = run_start_hook();
    std::string thread_name = name;
    auto thread = platform::Thread::start(
        name, thread_stack_size(),
        [name = std::move(thread_name), prologue = std::move(prologue), body = std::move(body),
         state, test = current_test(), where = SourceLocation::from(at)] {
            if (!name.empty())
                set_current_thread_name(name);
            const BoundaryScope boundary(where);
            const TestContextScope test_scope(test);
            // The failure is the test's too, whatever the test does with join()'s answer.
            const auto failed = [&](const PanicPayload& payload) {
                state->aborted = true;
                if (test)
                    test->failed_going_on(payload);
            };
            try {
                if (prologue)
                    prologue();
                const std::size_t failures_before = failures_gone_on_here();
                body();
                // A check that went on has told the test already; join() says it too.
                if (failures_gone_on_here() != failures_before)
                    state->aborted = true;
            } catch (const Panic& panic) {
                failed(panic.payload()); // reported where it was raised
            } catch (...) {
                if (handling_thread_exit()) {
                    const std::string text = thread_exit_text();
                    report_returned_failure("\n" + text);
                    failed(PanicPayload{text});
                    throw; // on to the thread's end
                }
                failed(report_foreign_exception(std::current_exception(), where));
            }
        });
    JoinHandle handle;
    handle.m_state = std::move(state);
    handle.m_thread = std::move(thread);
    return handle;
}

std::string current_thread_display_name() {
    return std::string(current_thread_display_name_view());
}

std::string_view current_thread_display_name_view() noexcept {
    if (t_named && t_name_size <= short_name_capacity)
        return {t_short_name, t_name_size};
    if (t_named && t_long_name != nullptr)
        return *t_long_name;
    return std::this_thread::get_id() == g_main_thread.load() ? "main" : "<unnamed>";
}

void set_current_thread_name(std::string_view name) {
    t_named = true;
    t_name_size = name.size();
    if (name.size() <= short_name_capacity) {
        name.copy(t_short_name, name.size());
        return;
    }
    // Made once per thread together with its exit callback. Later long names reuse the string, and
    // a short name in between leaves it allocated.
    if (t_long_name == nullptr) {
        t_long_name = new std::string;
        platform::at_thread_exit([] { delete std::exchange(t_long_name, nullptr); });
    }
    t_long_name->assign(name);
}

void mark_main_thread() {
    g_main_thread = std::this_thread::get_id();
}

void set_thread_start_hook(ThreadStartHook hook) {
    thread_start_hook_slot().set(std::move(hook));
}

ThreadStartHook capture_inheriting_start_hook() {
    return [] {
        // Read on the starting thread; the inner function carries the sink over and installs it on
        // the new one.
        CaptureRef sink = current_capture_sink();
        if (!sink)
            return std::function<void()>();
        return std::function<void()>([sink = std::move(sink)] { set_capture_sink(sink); });
    };
}

std::size_t thread_stack_size() {
    static const std::size_t size = [] {
        const auto value = platform::get_env(env::min_stack);
        // An unset variable and a value that parses to nothing both end in the default, 2 * 1024 *
        // 1024 = 2,097,152 bytes.
        const auto bytes = value ? parse_env_number(*value) : std::nullopt;
        return bytes.value_or(default_stack_size);
    }();
    return size;
}

} // namespace runner
