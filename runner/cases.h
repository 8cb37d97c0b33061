#pragma once

#include "runner/core/records.h"
#include "runner/core/source_place.h"
#include "runner/register.h"
#include "runner/test_fn.h"

#include <array>
#include <cstddef>
#include <iterator>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

// A data table as tests: one test per row, named after the table and the row, each calling one
// function with its row. The rows stand in an array with static storage (constexpr or not), each
// with a `name` member that converts to std::string_view:
//
//     struct Parse {
//         std::string_view name;
//         std::string_view text;
//         int value;
//     };
//     constexpr Parse parse_rows[] = {{"empty", "", 0}, {"one_digit", "7", 7}};
//     void parses(const Parse& row) { runner::assert_eq(parse(row.text), row.value); }
//
//     const runner::CaseTable parse_cases = runner::cases<parse_rows, parses>("parse");
//     // the tests parse::empty and parse::one_digit; in main:
//     runner::run_static_tests(argc, argv, runner::table(entries, parse_cases));
//
// Each row's test is a function of its own (StaticTest), so the rows are listed, filtered,
// discovered, run and reported as any other test. The table owns the joined names; it is made at
// run time, so one at namespace scope must be defined before what reads it (in the same file).
namespace runner {

class CaseTable {
public:
    // One entry per row: "{group}::{row name}" (the text is copied), running `functions[i]`,
    // with the marks and place of the whole table.
    CaseTable(std::string_view group, std::span<const std::string_view> row_names,
              std::span<const StaticTestFn> functions, const Marks& marks, const NamePlace& place);

    std::span<const TestEntry> entries() const { return m_entries; }
    operator std::span<const TestEntry>() const { return m_entries; }

private:
    std::unique_ptr<char[]> m_names; // every name, one after the other; the entries view it
    std::vector<TestEntry> m_entries;
};

namespace detail {

template <auto& Rows, auto Function, std::size_t Row> TestReturn run_case() {
    return test_result([] { return Function(Rows[Row]); });
}

template <auto& Rows, auto Function, std::size_t... Row>
constexpr std::array<StaticTestFn, sizeof...(Row)> case_functions(std::index_sequence<Row...>) {
    return {&run_case<Rows, Function, Row>...};
}

} // namespace detail

// The tests of the rows of `Rows`, each calling `Function` (a function, or a lambda without
// captures, taking a row) with its row: as a test body, it returns nothing, a TestReturn or an
// integer status.
template <auto& Rows, auto Function>
CaseTable cases(std::string_view group, Marks marks = {},
                NamePlace place = SourcePlace::current()) {
    constexpr std::size_t count = std::size(Rows);
    static constexpr std::array<StaticTestFn, count> functions =
        detail::case_functions<Rows, Function>(std::make_index_sequence<count>{});
    std::array<std::string_view, count> names;
    for (std::size_t i = 0; i < count; ++i)
        names[i] = std::string_view(Rows[i].name);
    return CaseTable(group, names, functions, marks, place);
}

} // namespace runner
