#include "runner/registry.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#if !defined(_WIN32)
// The linker's bounds of the section, where some object file holds it; null otherwise.
extern "C" {
extern const runner::TestEntry* const __start_runner_tests[]
    __attribute__((weak, visibility("hidden")));
extern const runner::TestEntry* const __stop_runner_tests[]
    __attribute__((weak, visibility("hidden")));
}
#endif

namespace runner {

namespace {

#if defined(_WIN32)
// The marks around the grouped section's entries: the linker orders the parts by their names.
RUNNER_DETAIL_SECTION(a) const TestEntry* const first_mark = nullptr;
RUNNER_DETAIL_SECTION(z) const TestEntry* const last_mark = nullptr;
#endif

std::vector<const TestEntry*> section_entries() {
    const TestEntry* const* begin = nullptr;
    const TestEntry* const* end = nullptr;
#if defined(_WIN32)
    // Read as addresses: the entries lie between two objects of their own.
    begin = reinterpret_cast<const TestEntry* const*>(
        reinterpret_cast<std::uintptr_t>(&first_mark) + sizeof first_mark);
    end = &last_mark;
#else
    begin = __start_runner_tests;
    end = __stop_runner_tests;
#endif
    std::vector<const TestEntry*> entries;
    if (begin == nullptr || end == nullptr)
        return entries;
    for (const TestEntry* const* at = begin; at < end; ++at) {
        if (*at != nullptr) // a linker may pad the section with zeros (MSVC's incremental link)
            entries.push_back(*at);
    }
    return entries;
}

struct Registry {
    std::vector<const TestEntry*> entries;
    std::string error;
};

const Registry& registry() {
    static const Registry made = [] {
        Registry r;
        r.entries = section_entries();
        // Two entries at one place (a macro of the user's that registers two) by name.
        const auto place = [](const TestEntry* entry) {
            return std::tuple(entry->desc.source_path.view(), entry->desc.start_line,
                              entry->desc.start_col, entry->desc.name.text());
        };
        std::sort(r.entries.begin(), r.entries.end(),
                  [&](const TestEntry* a, const TestEntry* b) { return place(a) < place(b); });
        // A name twice: the run could not tell the two apart.
        std::map<std::string_view, const TestEntry*> seen;
        for (const TestEntry* entry : r.entries) {
            const auto [it, fresh] = seen.emplace(entry->desc.name.text(), entry);
            if (fresh || !r.error.empty())
                continue;
            const auto where = [](const TestEntry* e) {
                return std::string(e->desc.source_path.view()) + ":" +
                       std::to_string(e->desc.start_line);
            };
            r.error = "the test name `" + std::string(entry->desc.name.text()) +
                      "` is registered twice: at " + where(it->second) + " and at " + where(entry);
        }
        return r;
    }();
    return made;
}

} // namespace

std::span<const TestEntry* const> registered_tests() {
    return registry().entries;
}

const std::string& registered_tests_error() {
    return registry().error;
}

} // namespace runner
