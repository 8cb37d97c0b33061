#pragma once

#include "runner/core/records.h"
#include "runner/register.h"

#include <span>
#include <string>

// Tests registered where they are written, in any source file of the program: the compiler
// makes each entry, and a pointer to it goes into a section of the program's own, which the
// linker gathers from every object file (ELF: the section `runner_tests`; PE/COFF, mingw-w64 and
// MSVC: the grouped section `rtests$m`, between the runner's marks in `rtests$a` and `rtests$z`).
// No code runs at start-up for them; the runner reads the section when the run asks for it.
//
//     RUNNER_TEST("parse::empty_input") { runner::assert_eq(parse(""), 0); }
//     RUNNER_TEST("parse::slow", runner::ignored("takes a minute")) { ... }
//     RUNNER_BENCH("parse::speed", bencher) { bencher.iter([] { return parse("7"); }); }
//     RUNNER_REGISTER(runner::test("parse::digit", [] { runner::assert_eq(parse("7"), 7); }));
//
//     int main(int argc, char** argv) { return runner::run_static_tests(argc, argv); }
//
// An object file that the linker leaves out registers nothing: one in a static library is left
// out unless the program refers to it, so link such a library whole (runner_link_whole in
// cmake/RunnerDiscoverTests.cmake) or make it an object library.
namespace runner {

// Every registered entry of the program, ordered by source file, then line and column; made on
// the first call and kept.
std::span<const TestEntry* const> registered_tests();

// Empty, or the "error: " text that stops a run: a name that two registered entries share.
const std::string& registered_tests_error();

} // namespace runner

#define RUNNER_DETAIL_CAT2(a, b) a##b
#define RUNNER_DETAIL_CAT(a, b) RUNNER_DETAIL_CAT2(a, b)
#define RUNNER_DETAIL_ID(prefix) RUNNER_DETAIL_CAT(prefix, __COUNTER__)

#if defined(_MSC_VER) && !defined(__clang__)
#pragma section("rtests$a", read)
#pragma section("rtests$m", read)
#pragma section("rtests$z", read)
#define RUNNER_DETAIL_SECTION(part) __declspec(allocate("rtests$" #part))
#elif defined(_WIN32)
#define RUNNER_DETAIL_SECTION(part) __attribute__((section("rtests$" #part), used))
#elif defined(__has_attribute) && __has_attribute(retain)
// retain: kept under --gc-sections too.
#define RUNNER_DETAIL_SECTION(part) __attribute__((section("runner_tests"), used, retain))
#else
#define RUNNER_DETAIL_SECTION(part) __attribute__((section("runner_tests"), used))
#endif

// Registers the entry that the expression makes (runner::test or runner::bench).
#define RUNNER_REGISTER(...) RUNNER_DETAIL_REGISTER(RUNNER_DETAIL_ID(runner_entry_), __VA_ARGS__)
#define RUNNER_DETAIL_REGISTER(id, ...)                                                            \
    static constexpr ::runner::TestEntry id = __VA_ARGS__;                                         \
    RUNNER_DETAIL_SECTION(m)                                                                       \
    static const ::runner::TestEntry* const RUNNER_DETAIL_CAT(id, _at) = &id

// A test named `name` (a literal), with its marks if any; the block that follows is its body.
#define RUNNER_TEST(name, ...) RUNNER_DETAIL_TEST(RUNNER_DETAIL_ID(runner_test_), name, __VA_ARGS__)
#define RUNNER_DETAIL_TEST(id, name, ...)                                                          \
    static void id();                                                                              \
    RUNNER_DETAIL_REGISTER(                                                                        \
        RUNNER_DETAIL_CAT(id, _entry),                                                             \
        ::runner::test(name, ::runner::as_test<&id> __VA_OPT__(, ) __VA_ARGS__));                  \
    static void id()

// A benchmark named `name`, whose body takes the Bencher as `bencher`, with its marks if any.
#define RUNNER_BENCH(name, bencher, ...)                                                           \
    RUNNER_DETAIL_BENCH(RUNNER_DETAIL_ID(runner_bench_), name, bencher, __VA_ARGS__)
#define RUNNER_DETAIL_BENCH(id, name, bencher, ...)                                                \
    static void id(::runner::Bencher&);                                                            \
    RUNNER_DETAIL_REGISTER(                                                                        \
        RUNNER_DETAIL_CAT(id, _entry),                                                             \
        ::runner::bench(name, ::runner::as_bench<&id> __VA_OPT__(, ) __VA_ARGS__));                \
    static void id(::runner::Bencher& bencher)
