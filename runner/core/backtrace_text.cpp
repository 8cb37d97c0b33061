#include "runner/core/backtrace_text.h"

#include <algorithm>
#include <string_view>

namespace runner {

namespace {

// The qualified name of a function as the demangler writes it, without the return type that
// comes before it for a template and the parameters after it: "runner::assert_eq<int, int>" of
// "void runner::assert_eq<int, int>(int const&, int const&)".
std::string_view qualified_name(std::string_view function) {
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < function.size(); ++i) {
        const char c = function[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0)
            start = i + 1;
        else if (c == '(' && depth == 0 && i > start)
            return function.substr(start, i - start);
    }
    return function.substr(start);
}

// Whether a source path is one of the runner's own files: relative to this project's root
// ("runner/core/panic.cpp") or, in a project that took the runner in, under a folder of it
// ("_deps/runner-src/runner/supervise/worker.cpp").
bool is_runners_source(std::string_view source) {
    if (source.starts_with("runner/") || source.starts_with("platform/"))
        return true;
    for (const std::string_view layer :
         {"/runner/core/", "/runner/exec/", "/runner/supervise/", "/runner/report/",
          "/runner/select/", "/runner/cli/", "/runner/bench/", "/runner/term/"}) {
        if (source.find(layer) != std::string_view::npos)
            return true;
    }
    return false;
}

// A frame of the runner's own code: its functions, and the standard library's machinery that
// calls them (a std::function of a runner type, say). Debug information of an optimised build
// may name a function without its namespaces ("operator()" of a lambda, "__invoke_impl<void,
// runner::...>"), so the frame's source file tells too.
bool is_runners(const platform::StackFrame& frame) {
    const std::string_view name = qualified_name(frame.function);
    for (const std::string_view own : {"runner::", "platform::"}) {
        if (name.starts_with(own))
            return true;
        const bool library_machinery = name.starts_with("std::") || name.starts_with("__");
        if (library_machinery && name.find(own) != std::string_view::npos)
            return true;
    }
    return is_runners_source(frame.source);
}

bool has_source(const platform::StackFrame& frame) {
    return !frame.source.empty();
}

} // namespace

std::string backtrace_text(std::span<const platform::StackFrame> frames, DebugInformation debug) {
    // The report's frames come first, then the failing code's, then the runner's that ran it.
    std::size_t first = 0;
    while (first < frames.size() && is_runners(frames[first]))
        ++first;
    std::size_t last = first;
    while (last < frames.size() && !is_runners(frames[last]))
        ++last;
    std::span<const platform::StackFrame> shown = frames.subspan(first, last - first);
    // Nothing named a frame: every frame is shown, as it is.
    if (shown.empty())
        shown = frames;

    std::string text = "stack backtrace:\n";
    std::size_t index = 0;
    for (const platform::StackFrame& frame : shown) {
        text += "  " + std::to_string(index++) + ": ";
        text += frame.function.empty() ? frame.place : frame.function;
        text += '\n';
        if (!frame.source.empty())
            text += "        at " + frame.source + '\n';
    }
    if (!debug.read)
        text += "note: this build of the runner reads no debug information (on Linux it reads it "
                "with libdw, from libdw-dev): frames show their module and offset\n";
    else if (!debug.in_program || std::none_of(shown.begin(), shown.end(), has_source))
        text += "note: the program has no debug information: build it with -g for the source "
                "lines of its frames\n";
    return text;
}

} // namespace runner
