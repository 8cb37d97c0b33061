/*
 * Turns the calling thread's return addresses into readable text. Both walks capture at most 64
 * addresses and pass them to describe_frame, which names the loaded module and an offset into it.
 * stack_trace stops at that text, while stack_frames also looks up functions and source lines and
 * keeps the text as each frame's place. No state is shared between calls.
 */
#include "platform/backtrace.h"

#include "platform/demangled-posix.h"
#include "platform/symbolize.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <memory>

namespace platform {

std::string describe_frame(void* address) {
    if (address == nullptr)
        return "null frame";
    Dl_info info{};
    // An address at or below the module's base is refused too, because the subtraction below, with
    // its extra 1, would wrap round to a huge offset.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        reinterpret_cast<std::uintptr_t>(address) <=
            reinterpret_cast<std::uintptr_t>(info.dli_fbase)) {
        char text[48];
        std::snprintf(text, sizeof text, "unknown frame at 0x%jx",
                      static_cast<std::uintmax_t>(reinterpret_cast<std::uintptr_t>(address)));
        return text;
    }
    // A return address points after the call; one byte back lands inside the calling line.
    const auto offset = reinterpret_cast<std::uintptr_t>(address) -
                        reinterpret_cast<std::uintptr_t>(info.dli_fbase) - 1;
    // With a base of 0x1000 and a return address of 0x1235 this gives "+0x234".
    char where[32];
    std::snprintf(where, sizeof where, "+0x%jx", static_cast<std::uintmax_t>(offset));
    std::string text = info.dli_sname != nullptr ? demangled(info.dli_sname) + " at " : "";
    text += info.dli_fname;
    text += where;
    return text;
}

std::vector<StackFrame> stack_frames(std::size_t skip) {
    void* addresses[64];
    const int count = ::backtrace(addresses, 64);
    std::vector<StackFrame> frames;
    // Entry 0 is this function itself, so a skip of 0 starts at its caller. A skip beyond the
    // captured count yields an empty result.
    for (int i = static_cast<int>(skip) + 1; i < count; ++i) {
        const std::string place = describe_frame(addresses[i]);
        const auto address = reinterpret_cast<std::uintptr_t>(addresses[i]);
        // A return address points after the call; one byte back lands inside the calling line.
        const std::vector<CodeSource> sources =
            address != 0 ? code_sources(address - 1) : std::vector<CodeSource>();
        // One address can yield several frames, all with the same place.
        for (const CodeSource& source : sources) {
            StackFrame frame{source.function, {}, place};
            if (!source.file.empty())
                frame.source = source.file + ":" + std::to_string(source.line);
            frames.push_back(std::move(frame));
        }
        // Without source information the frame still appears, named from the dynamic symbol table
        // if possible.
        if (sources.empty()) {
            StackFrame frame{{}, {}, place};
            Dl_info info{};
            if (address != 0 && ::dladdr(addresses[i], &info) != 0 && info.dli_sname != nullptr)
                frame.function = demangled(info.dli_sname);
            frames.push_back(std::move(frame));
        }
    }
    return frames;
}

std::vector<std::string> stack_trace(std::size_t skip) {
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    std::vector<std::string> lines;
    for (int i = static_cast<int>(skip) + 1; i < count; ++i)
        lines.push_back(describe_frame(frames[i]));
    return lines;
}

} // namespace platform
