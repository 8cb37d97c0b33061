// Compile time per table line: a file of N tests (a function each and its line in a constexpr
// table) compiled at -O2, for N from 250 to 4,000, beside GoogleTest's TEST for the same tests. A
// line's cost is the file's compile time above that of the same file without tests, divided by N;
// the goal is a cost flat within 1.5x of the 250-line file's up to 4,000 lines.
//
// Then the table's forms: the same file of 4,000 tests with its table `constexpr`, `const` and
// plain (neither), each compiled with g++-11, g++-12 and the newest Clang found (and the build's
// compiler): a `const` or plain table compiles within 1.5x of the `constexpr` one, and its object
// holds no start-up code (no `_GLOBAL__sub_I_` function, which would make the table at start-up).
//
// The files are generated into a temporary folder; each is compiled `--runs` times (2 by default)
// and the quickest counts, since a shared machine only ever adds time.
//
//     table_compile [--runs N] [--per-line 0|1] [--forms-lines N]

#include "bench/program_main.h"

#include "platform/file.h"
#include "platform/process.h"
#include "platform/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

enum class Kind { Runner, Gtest };

// How the runner's table is declared: `constexpr`, `const` or plain.
std::string test_file(Kind kind, int tests, const std::string& form = "constexpr ") {
    std::string text;
    if (kind == Kind::Runner) {
        text += "#include \"runner/runner.h\"\n\nnamespace {\n\n";
        for (int i = 0; i < tests; ++i) {
            const std::string n = std::to_string(i);
            text += "void test_" + n + "() { runner::assert_eq(" + n + " + 1, " + n + " + 1); }\n";
        }
        text += "\n" + form + "runner::TestEntry entries[] = {\n";
        for (int i = 0; i < tests; ++i) {
            const std::string n = std::to_string(i);
            text +=
                "    runner::test(\"group::test_" + n + "\", runner::as_test<test_" + n + ">),\n";
        }
        // An empty table is not an array: the file without tests keeps one entry.
        if (tests == 0)
            text += "    runner::test(\"group::none\", [] {}),\n";
        text += "};\n\n} // namespace\n\nint main(int argc, char** argv) {\n"
                "    return runner::run_static_tests(argc, argv, entries);\n}\n";
    } else {
        text += "#include <gtest/gtest.h>\n\n";
        for (int i = 0; i < tests; ++i) {
            const std::string n = std::to_string(i);
            text += "TEST(group, test_" + n + ") { EXPECT_EQ(" + n + " + 1, " + n + " + 1); }\n";
        }
    }
    return text;
}

// The quickest of `runs` compiles of the file with `compiler`, in seconds.
double compile_seconds(const std::string& source, const std::string& object, int runs,
                       const std::string& compiler = CXX_COMPILER) {
    double best = 0;
    for (int run = 0; run < runs; ++run) {
        const platform::ProcessLaunch launch = platform::launch_without_input(
            compiler, {"-std=c++20", "-O2", "-I", SOURCE_ROOT, "-c", source, "-o", object},
            platform::StdioMode::Pipe);
        const auto start = std::chrono::steady_clock::now();
        const platform::ChildOutput out = platform::ChildProcess::start(launch).collect();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (out.exit_code != 0)
            throw std::runtime_error("compiling " + source + " failed:\n" + out.err);
        best = run == 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

struct Series {
    Kind kind;
    std::vector<int> sizes;
    double base = 0;                 // the file without tests
    std::vector<double> ms_per_line; // by size
};

// The cost of a line of the constexpr table against GoogleTest's, from 250 to 4,000 lines.
void compare_lines(const platform::TempDir& dir, int runs) {
    Series runner{Kind::Runner, {250, 1000, 4000}, 0, {}};
    // GoogleTest's 4,000-line file alone compiles for two minutes: its cost at 1,000 lines tells
    // enough.
    Series gtest{Kind::Gtest, {250, 1000}, 0, {}};
    for (Series* series : {&runner, &gtest}) {
        const std::string name = series->kind == Kind::Runner ? "runner" : "gtest";
        const auto compile = [&](int tests) {
            const std::string source = dir.path() + "/" + name + std::to_string(tests) + ".cpp";
            platform::write_file(source, test_file(series->kind, tests));
            return compile_seconds(source, dir.path() + "/" + name + ".o", runs);
        };
        series->base = compile(0);
        for (const int tests : series->sizes)
            series->ms_per_line.push_back((compile(tests) - series->base) * 1000 / tests);
    }

    std::printf("table compile time: a test function and its table line, at -O2, quickest of %d\n",
                runs);
    std::printf("  %-8s %18s %18s %12s\n", "lines", "runner ms/line", "GoogleTest ms/line",
                "vs gtest");
    for (std::size_t i = 0; i < runner.sizes.size(); ++i) {
        const auto in_gtest = std::find(gtest.sizes.begin(), gtest.sizes.end(), runner.sizes[i]);
        if (in_gtest == gtest.sizes.end()) {
            std::printf("  %-8d %18.2f %18s %12s\n", runner.sizes[i], runner.ms_per_line[i], "-",
                        "-");
            continue;
        }
        const double g =
            gtest.ms_per_line[static_cast<std::size_t>(in_gtest - gtest.sizes.begin())];
        std::printf("  %-8d %18.2f %18.2f %11.2fx\n", runner.sizes[i], runner.ms_per_line[i], g,
                    runner.ms_per_line[i] / g);
    }
    std::printf("  (files without tests: runner %.2f s, GoogleTest %.2f s)\n", runner.base,
                gtest.base);
    std::printf("  runner, 4000 lines against 250: %.2fx a line (goal: within 1.5x); GoogleTest, "
                "1000 against 250: %.2fx\n",
                runner.ms_per_line.back() / runner.ms_per_line.front(),
                gtest.ms_per_line.back() / gtest.ms_per_line.front());
}

// Whether an object file holds a function that initialises its variables at start-up: GCC and
// Clang name it _GLOBAL__sub_I_ and the file.
bool has_startup_code(const std::string& object) {
    const std::optional<std::string> bytes = platform::read_file(object, std::size_t{1} << 30);
    if (!bytes)
        throw std::runtime_error("cannot read " + object);
    return bytes->find("_GLOBAL__sub_I_") != std::string::npos;
}

// The compilers the forms are compiled with: "name=path" pairs, separated by commas.
std::vector<std::pair<std::string, std::string>> form_compilers() {
    std::vector<std::pair<std::string, std::string>> compilers;
    const std::string list = FORM_COMPILERS;
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string pair = list.substr(at, end - at);
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos)
            compilers.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        at = end + 1;
    }
    return compilers;
}

// The table of `lines` tests in each form, compiled by each compiler.
void compare_forms(const platform::TempDir& dir, int lines, int runs) {
    static const char* const forms[] = {"constexpr ", "const ", ""};
    std::printf("table forms: %d tests, compile seconds at -O2, quickest of %d; goal: within 1.5x "
                "of constexpr, no start-up code\n",
                lines, runs);
    std::printf("  %-10s %10s %10s %10s %9s %9s  %s\n", "compiler", "constexpr", "const", "plain",
                "const/cx", "plain/cx", "start-up code");
    for (const auto& [name, compiler] : form_compilers()) {
        double seconds[3] = {0, 0, 0};
        std::string startup;
        for (std::size_t form = 0; form < 3; ++form) {
            const std::string stem = dir.path() + "/form" + std::to_string(form);
            platform::write_file(stem + ".cpp", test_file(Kind::Runner, lines, forms[form]));
            seconds[form] = compile_seconds(stem + ".cpp", stem + ".o", runs, compiler);
            if (has_startup_code(stem + ".o"))
                startup += std::string(startup.empty() ? "" : ", ") +
                           (forms[form][0] ? forms[form] : "plain ");
        }
        std::printf("  %-10s %10.1f %10.1f %10.1f %8.2fx %8.2fx  %s\n", name.c_str(), seconds[0],
                    seconds[1], seconds[2], seconds[1] / seconds[0], seconds[2] / seconds[0],
                    startup.empty() ? "none" : ("in " + startup).c_str());
    }
}

int run(const std::vector<std::string>& args) {
    int runs = 2;
    int per_line = 1;
    int forms_lines = 4000;
    parse_count_options(
        args,
        {{"--runs", &runs, 1}, {"--per-line", &per_line, 0}, {"--forms-lines", &forms_lines, 0}},
        "usage: table_compile [--runs N] [--per-line 0|1] [--forms-lines N]");
    const platform::TempDir dir = platform::TempDir::create("table_compile_");
    if (per_line != 0)
        compare_lines(dir, runs);
    if (forms_lines > 0)
        compare_forms(dir, forms_lines, runs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return benchmark_main("table_compile", argc, argv, run);
}
