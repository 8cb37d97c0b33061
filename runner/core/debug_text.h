#pragma once

#include "runner/core/quoted.h"
#include "runner/core/type_name.h"

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

// How a failed check shows the values it compared, for values of any type:
//
//   bool                      true, false
//   characters                'a', '\n', '\xff' (a byte that is no character alone)
//   other integers            plain decimal: 42, -7
//   floating point            the shortest text that reads back the same: 0.1, 1e+100, nan, inf
//   texts of every kind       "quoted", with escapes (quoted.h); a null character pointer nullptr
//   enums                     their operator<< when they have one, else Colour(2)
//   std::optional             std::optional(5), std::nullopt
//   std::variant              std::variant(1: "text"), std::variant(valueless)
//   std::pair, std::tuple     (1, "one")
//   pointers                  0x7ffc5a3e10, nullptr
//   types with operator<<     what it writes
//   built-in arrays           [1, 2, 3] (of characters: texts, above)
//   other ranges              [1, 2, 3]; sets {1, 2}; maps {"a": 1, "b": 2}
//   anything else             its type and bytes: Point{01 00 00 00 02 00 00 00}
namespace runner {

template <class T> std::string debug_text(const T& value);

namespace detail {

template <class T>
inline constexpr bool is_character_v =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <class T, template <class...> class Template>
inline constexpr bool is_specialization_v = false;
template <template <class...> class Template, class... Args>
inline constexpr bool is_specialization_v<Template<Args...>, Template> = true;

template <class T>
concept streamable = requires(std::ostream& out, const T& value) {
    out << value;
};

// An operator<< written for the enum itself, not the built-in one that an unscoped enum reaches by
// promotion to int.
template <class T>
concept has_own_stream_operator = requires(std::ostream& out, const T& value) {
    operator<<(out, value);
};

template <class T>
concept range = requires(const T& value) {
    std::ranges::begin(value);
    std::ranges::end(value);
};

template <class T>
concept map_like = range<T> && requires {
    typename T::key_type;
    typename T::mapped_type;
};

template <class T>
concept set_like = range<T> && !map_like<T> && requires {
    typename T::key_type;
};

// The characters of a text of any character kind, when T is one: a string, a string view, a
// character array (up to its first NUL) or a character pointer (null: no text).
template <class T> struct TextOf { static constexpr bool is_text = false; };
template <class C, class Traits, class Allocator>
requires is_character_v<C>
struct TextOf<std::basic_string<C, Traits, Allocator>> {
    static constexpr bool is_text = true;
    static std::optional<std::basic_string_view<C>> view(const auto& text) {
        return std::basic_string_view<C>(text.data(), text.size());
    }
};
template <class C, class Traits>
requires is_character_v<C>
struct TextOf<std::basic_string_view<C, Traits>> {
    static constexpr bool is_text = true;
    static std::optional<std::basic_string_view<C>> view(const auto& text) {
        return std::basic_string_view<C>(text.data(), text.size());
    }
};
template <class C, std::size_t N>
requires is_character_v<std::remove_cv_t<C>>
struct TextOf<C[N]> {
    static constexpr bool is_text = true;
    static std::optional<std::basic_string_view<std::remove_cv_t<C>>> view(const auto& text) {
        std::size_t length = 0;
        while (length < N && text[length] != 0)
            ++length;
        return std::basic_string_view<std::remove_cv_t<C>>(text, length);
    }
};
template <class C>
requires is_character_v<std::remove_cv_t<C>>
struct TextOf<C*> {
    static constexpr bool is_text = true;
    static std::optional<std::basic_string_view<std::remove_cv_t<C>>> view(const auto& text) {
        if (text == nullptr)
            return std::nullopt;
        return std::basic_string_view<std::remove_cv_t<C>>(text);
    }
};

template <class C> std::string quoted_text(std::basic_string_view<C> text) {
    if constexpr (std::is_same_v<C, char>) {
        return runner::quoted(text);
    } else if constexpr (sizeof(C) == 1) { // char8_t
        return runner::quoted(
            std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    } else if constexpr (sizeof(C) == 2) { // char16_t, wchar_t on Windows
        return runner::quoted(std::u16string(text.begin(), text.end()));
    } else { // char32_t, wchar_t elsewhere
        return runner::quoted(std::u32string(text.begin(), text.end()));
    }
}

template <class C> std::string character_text(C c) {
    const auto value = static_cast<std::make_unsigned_t<C>>(c);
    if constexpr (sizeof(C) == 1) {
        if (value >= 0x80) {
            static constexpr char digits[] = "0123456789abcdef";
            return std::string("'\\x") + digits[value >> 4] + digits[value & 0xF] + "'";
        }
    }
    return quoted_character(static_cast<char32_t>(value));
}

template <class F> std::string floating_text(F value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    if (error != std::errc())
        return std::to_string(value);
    return std::string(text, end);
}

std::string address_text(std::uintptr_t address);
// The object's type followed by its bytes in hexadecimal (the first 64 of a larger one).
std::string bytes_text(std::string_view type, const unsigned char* bytes, std::size_t size);

template <class T> std::string tuple_text(const T& value) {
    std::string out = "(";
    std::apply(
        [&out](const auto&... parts) {
            bool first = true;
            ((out += first ? "" : ", ", out += debug_text(parts), first = false), ...);
        },
        value);
    return out + ")";
}

template <class T> std::string range_text(const T& value) {
    constexpr bool braces = map_like<T> || set_like<T>;
    std::string out = braces ? "{" : "[";
    bool first = true;
    // A proxy element, such as std::vector<bool>'s, is shown as the value it stands for.
    for (const std::ranges::range_value_t<const T>& element : value) {
        if (!first)
            out += ", ";
        first = false;
        if constexpr (map_like<T>)
            out += debug_text(element.first) + ": " + debug_text(element.second);
        else
            out += debug_text(element);
    }
    return out + (braces ? "}" : "]");
}

} // namespace detail

template <class T> std::string debug_text(const T& value) {
    using V = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<V, bool>) {
        return value ? "true" : "false";
    } else if constexpr (detail::is_character_v<V>) {
        return detail::character_text(value);
    } else if constexpr (std::is_integral_v<V>) {
        return std::to_string(value);
    } else if constexpr (std::is_floating_point_v<V>) {
        return detail::floating_text(value);
    } else if constexpr (std::is_null_pointer_v<V>) {
        return "nullptr";
    } else if constexpr (detail::TextOf<V>::is_text) {
        const auto text = detail::TextOf<V>::view(value);
        return text ? detail::quoted_text(*text) : "nullptr";
    } else if constexpr (std::is_enum_v<V>) {
        if constexpr (detail::has_own_stream_operator<V>) {
            std::ostringstream out;
            out << value;
            return out.str();
        } else {
            return std::string(type_name<V>()) + "(" +
                   std::to_string(static_cast<std::underlying_type_t<V>>(value)) + ")";
        }
    } else if constexpr (detail::is_specialization_v<V, std::optional>) {
        return value ? "std::optional(" + debug_text(*value) + ")" : "std::nullopt";
    } else if constexpr (detail::is_specialization_v<V, std::variant>) {
        if (value.valueless_by_exception())
            return "std::variant(valueless)";
        return std::visit(
            [&value](const auto& held) {
                return "std::variant(" + std::to_string(value.index()) + ": " + debug_text(held) +
                       ")";
            },
            value);
    } else if constexpr (detail::is_specialization_v<V, std::pair> ||
                         detail::is_specialization_v<V, std::tuple>) {
        return detail::tuple_text(value);
    } else if constexpr (std::is_array_v<V>) { // not the address that operator<< would show
        return detail::range_text(value);
    } else if constexpr (std::is_pointer_v<V>) {
        if (value == nullptr)
            return "nullptr";
        return detail::address_text(std::bit_cast<std::uintptr_t>(value));
    } else if constexpr (detail::streamable<V>) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else if constexpr (detail::range<V>) {
        return detail::range_text(value);
    } else {
        return detail::bytes_text(type_name<V>(), reinterpret_cast<const unsigned char*>(&value),
                                  sizeof value);
    }
}

} // namespace runner
