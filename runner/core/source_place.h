#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

// The place of a call in its source file, taken as a default argument (`SourcePlace at =
// SourcePlace::current()`): the file, line and column of the caller. Where the standard library
// has std::source_location (GCC 11, Clang 15 and later with libstdc++ 12) it is that type; Clang
// 14 lacks the builtin libstdc++ builds it on, so there it is a type of the same interface on the
// compiler's own __builtin_FILE/LINE/COLUMN/FUNCTION, which Clang evaluates at the outermost
// caller even when nested in another default argument.
namespace runner {

#if defined(__cpp_lib_source_location)
using SourcePlace = std::source_location;
#else
class SourcePlace {
public:
    static constexpr SourcePlace current(const char* file = __builtin_FILE(),
                                         const char* function = __builtin_FUNCTION(),
                                         std::uint_least32_t line = __builtin_LINE(),
                                         std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourcePlace place;
        place.file_ = file;
        place.function_ = function;
        place.line_ = line;
        place.column_ = column;
        return place;
    }

    constexpr SourcePlace() noexcept = default;

    constexpr const char* file_name() const noexcept { return file_; }
    constexpr const char* function_name() const noexcept { return function_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    const char* function_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
#endif

// The file of a place as a view, measured by a loop of its own. GCC 11 and 12 do not make a
// `const` or plain array constant when an element measures a text through std::string_view's
// constructor from a pointer (libstdc++'s char_traits): they make the array at start-up, with code
// that compiles very slowly for a large table of tests. A loop like this one is constant for them.
constexpr std::string_view file_view(const SourcePlace& place) noexcept {
    const char* const file = place.file_name();
    std::size_t length = 0;
    while (file[length] != '\0')
        ++length;
    return {file, length};
}

} // namespace runner
