#pragma once

#include "runner/testing/golden_support.h"

#include <string>
#include <vector>

// What the end-to-end tests share: running a fixture program, and reading what it printed with
// the parts that vary from run to run normalised.
namespace runner::e2e {

using golden::Env;
using golden::ProgramRun;

inline ProgramRun run(const char* program, std::vector<std::string> args, const Env& extra = {}) {
    return golden::run_program(program, std::move(args), extra);
}

// Thread ids, source lines and columns, run times and benchmark numbers.
inline std::string normalise(std::string text) {
    text = golden::normalise_panic_sites(std::move(text));
    text = golden::replace_all(text, R"(finished in [0-9]+\.[0-9]{2}s)", "finished in T.TTs");
    text = golden::replace_all(text, R"(bench: +[0-9,.]+ ns/iter \(\+/- [0-9,.]+\))",
                               "bench: N ns/iter (+/- D)");
    text = golden::replace_all(text, R"( = [0-9]+ MB/s)", " = M MB/s");
    return text;
}

inline std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

// The captured block of one test in a failures or successes section (a child's block holds its
// standard error's part too).
inline std::string block_of(const std::string& out, const std::string& name) {
    const std::string head = "---- " + name + " stdout ----\n";
    const auto start = out.find(head);
    if (start == std::string::npos)
        return "";
    const auto body = start + head.size();
    auto end = out.find("\n---- ", body);
    const std::string own_stderr = "\n---- " + name + " stderr ----\n";
    if (end != std::string::npos && out.compare(end, own_stderr.size(), own_stderr) == 0)
        end = out.find("\n---- ", end + own_stderr.size() - 1);
    for (const char* section : {"\n\nfailures:\n", "\n\nsuccesses:\n"}) {
        const auto section_end = out.find(section, body);
        if (end == std::string::npos || (section_end != std::string::npos && section_end < end))
            end = section_end;
    }
    return out.substr(body, end - body);
}

inline const std::string backtrace_note =
    "note: run with `TESTRUN_BACKTRACE=1` environment variable to display a backtrace\n";

} // namespace runner::e2e
