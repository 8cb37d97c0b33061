#pragma once

#include "runner/core/records.h"
#include "runner/core/source_place.h"
#include "runner/test_fn.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

// Table entries made where they are written: the helpers fill the name, the source path and the
// position from the call's source location, so that a table holds no hand-written descriptors.
// With literal names they are made by the compiler (constexpr): no code runs at start-up for a
// table of them, and the runner reads them where they stand.
//
//     constexpr runner::TestEntry entries[] = {
//         runner::test("parse::empty_input", runner::as_test<parses_empty_input>),
//         runner::test("parse::one_digit", [] { runner::assert_eq(parse("7"), 7); }),
//         runner::test("parse::slow", runner::as_test<slow>, runner::ignored("takes a minute")),
//     };
//     constexpr auto tests = runner::table(entries);
namespace runner {

// How a test is marked: ignored, expected to fail, and its category (the JUnit class name and
// the time limits depend on it).
struct Marks {
    bool ignore = false;
    std::optional<KeptText> ignore_message;
    ShouldPanic should_panic = ShouldPanic::no();
    EndsProcess ends_process = EndsProcess::no();
    TestCategory category = TestCategory::Unit;
};

constexpr Marks ignored() {
    Marks marks;
    marks.ignore = true;
    return marks;
}

// The reason is kept for the run: a literal, or a buffer the caller keeps. Assigned as a whole
// optional: GCC 11 and 12 make a `const` table at start-up when an entry stores into an optional
// through the standard library's own construction.
constexpr Marks ignored(KeptText reason) {
    Marks marks = ignored();
    marks.ignore_message = std::optional<KeptText>(reason);
    return marks;
}

constexpr Marks should_panic(ShouldPanic mode = ShouldPanic::yes()) {
    Marks marks;
    marks.should_panic = mode;
    return marks;
}

// A death test: it passes only when it ends its process in the way given (EndsProcess, records.h).
// The run goes on after it; the tests that ran beside it run again.
constexpr Marks ends_process(EndsProcess how = EndsProcess::any()) {
    Marks marks;
    marks.ends_process = how;
    return marks;
}

// A test of another category than Unit, such as Integration for one that starts programs.
constexpr Marks category(TestCategory category) {
    Marks marks;
    marks.category = category;
    return marks;
}

// Where a test's name stands in its source file. By default the place of the registering call:
// compilers put a call's column at different characters (GCC at its opening parenthesis, Clang at
// the function's name), so that column is near the name rather than on it. A file whose tools
// need the exact place of the name gives its line and column. The file is the compiler's text,
// relative to the project root when the build maps the root away.
struct NamePlace {
    std::string_view file;
    std::size_t line = 0;
    std::size_t column = 0;

    constexpr NamePlace(const SourcePlace& at)
        : file(file_view(at)), line(at.line()), column(at.column()) {}
    // The file of `in`, at the line and column given.
    constexpr NamePlace(const SourcePlace& in, std::size_t name_line, std::size_t name_column)
        : file(file_view(in)), line(name_line), column(name_column) {}
};

// The descriptor of a test named `name`, whose name ends on the line it starts.
constexpr TestDescriptor describe(TestName name, const Marks& marks, const NamePlace& place) {
    TestDescriptor desc;
    desc.name = name;
    desc.ignore = marks.ignore;
    desc.ignore_message = marks.ignore_message;
    desc.source_path = place.file;
    desc.start_line = place.line;
    desc.start_col = place.column;
    desc.end_line = place.line;
    desc.end_col = place.column + name.text().size();
    desc.should_panic = marks.should_panic;
    desc.ends_process = marks.ends_process;
    desc.test_category = marks.category;
    return desc;
}

namespace detail {

// A lambda without captures (or another empty callable) that a table line holds as its test: it
// is made anew for each call, so its type alone is the test.
template <class F>
concept stateless =
    std::is_empty_v<F> && std::default_initializable<F> && std::is_trivially_copyable_v<F>;

template <class F> inline constexpr bool always_false = false;

} // namespace detail

// A test `fn`: a function made by runner::as_test<f>, or a lambda without captures written in the
// table line, which returns nothing, a TestReturn or an integer status (as_test, test_fn.h).
constexpr TestEntry test(KeptText name, StaticTestFn fn, Marks marks = {},
                         NamePlace place = SourcePlace::current()) {
    return {describe(TestName::borrowed(name.view()), marks, place), StaticTest{fn}};
}
template <class F>
requires detail::stateless<F> && std::invocable<F>
constexpr TestEntry test(KeptText name, F, Marks marks = {},
                         NamePlace place = SourcePlace::current()) {
    return test(name, &as_stateless_test<F>, marks, place);
}
// Anything else says what a test may be, rather than list every overload that did not fit.
template <class F>
requires(!(detail::stateless<F> &&
           std::invocable<F>)&&!std::convertible_to<F, StaticTestFn>) TestEntry
    test(KeptText, F, Marks = {}, NamePlace = SourcePlace::current()) {
    static_assert(detail::always_false<F>,
                  "a test is a lambda without captures, or a function made by runner::as_test<f>");
    return {};
}

// A benchmark: a function made by runner::as_bench<f>, or a lambda without captures that takes
// the Bencher.
constexpr TestEntry bench(KeptText name, StaticBenchFn fn, Marks marks = {},
                          NamePlace place = SourcePlace::current()) {
    return {describe(TestName::borrowed(name.view()), marks, place), StaticBench{fn}};
}
template <class F>
requires detail::stateless<F> && std::invocable<F, Bencher&>
constexpr TestEntry bench(KeptText name, F, Marks marks = {},
                          NamePlace place = SourcePlace::current()) {
    return bench(name, &as_stateless_bench<F>, marks, place);
}
template <class F>
requires(!(detail::stateless<F> &&
           std::invocable<F, Bencher&>)&&!std::convertible_to<F, StaticBenchFn>) TestEntry
    bench(KeptText, F, Marks = {}, NamePlace = SourcePlace::current()) {
    static_assert(detail::always_false<F>,
                  "a benchmark is a lambda without captures that takes "
                  "the Bencher, or a function made by runner::as_bench<f>");
    return {};
}

// The table the runner's entry takes: the entries' addresses, in order. For a table of literal
// entries it is made by the compiler too.
template <std::size_t N>
constexpr std::array<const TestEntry*, N> table(const TestEntry (&entries)[N]) {
    std::array<const TestEntry*, N> pointers{};
    for (std::size_t i = 0; i < N; ++i)
        pointers[i] = &entries[i];
    return pointers;
}

// The entries of several parts (arrays, vectors or spans of entries, case tables, and tables of
// entries' addresses such as runner::registered_tests()), one after the other; they must stay in
// place while the table is used.
template <class Part>
concept table_part = std::convertible_to<const Part&, std::span<const TestEntry>> ||
    std::convertible_to<const Part&, std::span<const TestEntry* const>>;

template <class... Parts>
requires(sizeof...(Parts) > 0 &&
         (table_part<Parts> && ...)) std::vector<const TestEntry*> table(const Parts&... parts) {
    std::vector<const TestEntry*> pointers;
    const auto add = [&](const auto& part) {
        if constexpr (std::convertible_to<decltype(part), std::span<const TestEntry>>) {
            for (const TestEntry& entry : std::span<const TestEntry>(part))
                pointers.push_back(&entry);
        } else {
            for (const TestEntry* entry : std::span<const TestEntry* const>(part))
                pointers.push_back(entry);
        }
    };
    (add(parts), ...);
    return pointers;
}

} // namespace runner
