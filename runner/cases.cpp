/*
 * Joins the table's name with each row's name in one character buffer and makes a test entry per
 * row that views its part of it.
 */
#include "runner/cases.h"

#include <algorithm>

namespace runner {

CaseTable::CaseTable(std::string_view group, std::span<const std::string_view> row_names,
                     std::span<const StaticTestFn> functions, const Marks& marks,
                     const NamePlace& place) {
    constexpr std::string_view separator = "::";
    std::size_t size = 0;
    for (const std::string_view row : row_names)
        size += group.size() + separator.size() + row.size();
    // The exact size is allocated before the first copy, so the views in earlier entries stay
    // valid; "math" and "add" take 9 bytes, without a terminator.
    m_names = std::make_unique<char[]>(size);
    m_entries.reserve(row_names.size());
    char* at = m_names.get();
    for (std::size_t i = 0; i < row_names.size(); ++i) {
        char* const start = at;
        for (const std::string_view part : {group, separator, row_names[i]})
            at = std::copy(part.begin(), part.end(), at);
        const TestName name = TestName::owned_by_table(std::string_view(start, at));
        m_entries.push_back({describe(name, marks, place), StaticTest{functions[i]}});
    }
}

} // namespace runner
