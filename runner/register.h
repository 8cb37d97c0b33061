#pragma once

#include "runner/core/panic.h"
#include "runner/core/records.h"

#include <array>
#include <cstddef>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Table entries made where they are written: the helpers fill the name, the source path and the
// position from the call's source location, so that a table holds no hand-written descriptors.
//
//     const runner::TestEntry entries[] = {
//         runner::test("parse::empty_input", runner::as_test<parses_empty_input>),
//         runner::test("parse::slow", runner::as_test<slow>, runner::ignored("takes a minute")),
//     };
//     const auto tests = runner::table(entries);
namespace runner {

// How a test is marked: ignored, expected to fail, and its category (the JUnit class name and
// the time limits depend on it).
struct Marks {
    bool ignore = false;
    std::optional<std::string> ignore_message;
    ShouldPanic should_panic = ShouldPanic::no();
    TestCategory category = TestCategory::Unit;
};

inline Marks ignored(std::optional<std::string> reason = std::nullopt) {
    Marks marks;
    marks.ignore = true;
    marks.ignore_message = std::move(reason);
    return marks;
}

inline Marks should_panic(ShouldPanic mode = ShouldPanic::yes()) {
    Marks marks;
    marks.should_panic = std::move(mode);
    return marks;
}

// A test of another category than Unit, such as Integration for one that starts programs.
inline Marks category(TestCategory category) {
    Marks marks;
    marks.category = category;
    return marks;
}

// The file of a source location as descriptors record it: relative to the project root (the
// build maps the root away), with the platform's separators. Borrowed where that is the
// compiler's own text, so that a table of many tests copies no paths.
inline BorrowedOrOwnedText source_file(const std::source_location& at) {
#ifdef _WIN32
    return SourceLocation::from(at).file;
#else
    return BorrowedOrOwnedText::borrowed(at.file_name());
#endif
}

// Where a test's name stands in its source file. By default the place of the registering call:
// compilers put a call's column at different characters (GCC at its opening parenthesis, Clang at
// the function's name), so that column is near the name rather than on it. A file whose tools
// need the exact place of the name gives its line and column.
struct NamePlace {
    BorrowedOrOwnedText file;
    std::size_t line = 0;
    std::size_t column = 0;

    NamePlace(const std::source_location& at)
        : file(source_file(at)), line(at.line()), column(at.column()) {}
    // The file of `in`, at the line and column given.
    NamePlace(const std::source_location& in, std::size_t name_line, std::size_t name_column)
        : file(source_file(in)), line(name_line), column(name_column) {}
};

// The descriptor of a test named `name` (text that lives for the whole run: a string literal, or
// a buffer kept until the run ends), whose name ends on the line it starts.
inline TestDescriptor describe(std::string_view name, Marks marks, NamePlace place) {
    TestDescriptor desc;
    desc.name = TestName::borrowed(name);
    desc.ignore = marks.ignore;
    desc.ignore_message = std::move(marks.ignore_message);
    desc.source_path = std::move(place.file);
    desc.start_line = place.line;
    desc.start_col = place.column;
    desc.end_line = place.line;
    desc.end_col = place.column + name.size();
    desc.should_panic = std::move(marks.should_panic);
    desc.test_category = marks.category;
    return desc;
}

inline TestEntry test(std::string_view name, StaticTestFn fn, Marks marks = {},
                      NamePlace place = std::source_location::current()) {
    return {describe(name, std::move(marks), std::move(place)), StaticTest{fn}};
}

inline TestEntry bench(std::string_view name, StaticBenchFn fn, Marks marks = {},
                       NamePlace place = std::source_location::current()) {
    return {describe(name, std::move(marks), std::move(place)), StaticBench{fn}};
}

// The table the runner's entry takes: the entries' addresses, in order.
template <std::size_t N> std::array<const TestEntry*, N> table(const TestEntry (&entries)[N]) {
    std::array<const TestEntry*, N> pointers{};
    for (std::size_t i = 0; i < N; ++i)
        pointers[i] = &entries[i];
    return pointers;
}

// The same for entries made at run time; they must stay in place while the table is used.
inline std::vector<const TestEntry*> table(std::span<const TestEntry> entries) {
    std::vector<const TestEntry*> pointers;
    pointers.reserve(entries.size());
    for (const TestEntry& entry : entries)
        pointers.push_back(&entry);
    return pointers;
}

} // namespace runner
