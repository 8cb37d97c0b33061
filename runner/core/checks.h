#pragma once

#include "runner/core/debug_text.h"
#include "runner/core/panic.h"
#include "runner/core/source_place.h"
#include "runner/core/type_name.h"

#include <algorithm>
#include <concepts>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The checks a test makes. A failed assert_ check aborts the test (panic.h) with a text that shows
// what was compared (debug_text.h), at the caller's source location; a failed expect_ check writes
// the same report and lets the test go on, which fails at its end (current_test.h); a value whose
// text is longer than shown_value_bytes is cut to a window around the first place where the two
// texts differ. The equality checks compare what they show (values_equal): texts for character
// pointers and arrays and sequences of them, elements for built-in arrays, integers by value
// whatever their signs.
//
//   assert_eq(left, right[, message])      "assertion `left == right` failed[: message]\n
//                                            left: {}\n right: {}"
//   assert_ne(left, right[, message])      the same with "!="
//   assert_near(left, right, tolerance[, message])
//                                          "assertion `|left - right| <= tolerance` failed..."
//                                          with the four values; NaN is never near anything
//   assert_throws<E>(callable[, message])  passes when the callable throws E (or a type derived
//                                          from it) and returns a copy of it as E; fails when it
//                                          throws nothing or something else, and says what
//   assert_true(condition[, message])      "assertion failed[: message]"
//
// expect_eq, expect_ne, expect_near and expect_true take the same arguments and fail with the same
// texts, and expect_throws<E> returns the caught E as an optional, empty when it failed. Each
// returns whether it passed. Outside a test (on a thread that works for none) nothing would fail
// at the end, so an expect_ check fails there as its assert_ form does.
namespace runner {

// The most bytes of a value's text that a failed check shows.
inline constexpr std::size_t shown_value_bytes = 1000;

namespace detail {

// What a failed check does: abort the test (assert_), or report and let it go on (expect_).
enum class OnFailure : bool { Abort, GoOn };

// Reports a failed check with `text` at `loc`: under Abort it throws Panic; under GoOn it records
// the failure for the end of the calling thread's test and returns (it aborts when there is none).
void check_failure(OnFailure on_failure, std::string text, SourcePlace loc);

void check_failed(OnFailure on_failure, std::string_view op, std::string left, std::string right,
                  std::string_view message, SourcePlace loc);
void near_failed(OnFailure on_failure, std::string left, std::string right, std::string tolerance,
                 std::string difference, std::string_view message, SourcePlace loc);
void throws_failed(OnFailure on_failure, std::string_view expected_type,
                   const std::exception_ptr& thrown, std::string_view message, SourcePlace loc);
void true_failed(OnFailure on_failure, std::string_view message, SourcePlace loc);
// The value's text, cut around `at` when it is longer than shown_value_bytes.
std::string shown_value(std::string text, std::size_t at);

// Runs a check's comparison; an exception thrown by the compared values' operators is noted at
// the check before it goes on, so that its failure report names the check, not the test.
template <class F> void run_check(const SourcePlace& loc, F&& check) {
    try {
        check();
    } catch (const Panic&) {
        throw;
    } catch (...) {
        note_check_site(loc);
        throw;
    }
}

template <class L, class R>
concept equality_comparable = requires(const L& left, const R& right) {
    { left == right } -> std::convertible_to<bool>;
};

// A character pointer or array: a text, as a failure shows it.
template <class T>
concept c_text = (std::is_pointer_v<T> || std::is_array_v<T>)&&TextOf<T>::is_text;
template <class T>
using text_character_t = std::remove_cv_t<std::remove_pointer_t<std::decay_t<T>>>;

// The integers that std::cmp_equal takes: neither bool nor a character.
template <class T>
concept plain_integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !is_character_v<T>;

// A sequence of character pointers or arrays (a std::vector<const char*> of arguments): its texts
// compare, not its addresses. Sets and maps keep their own order and comparison.
template <class T>
concept text_sequence =
    range<T> && !set_like<T> && !map_like<T> && c_text<std::ranges::range_value_t<const T>>;

template <class L, class R> bool values_equal(const L& left, const R& right);

struct ValuesEqual {
    template <class L, class R> bool operator()(const L& left, const R& right) const {
        return values_equal(left, right);
    }
};

// Whether two values are equal as a failed check would show them. Character pointers and arrays
// compare their texts (a null pointer equals only a null pointer), where == would compare
// addresses that the failure does not show, and so do sequences of them; two built-in arrays
// compare their elements, where == compares addresses too (and warns); integers compare by value,
// without the conversion of one sign to the other that == makes (and warns of).
template <class L, class R> bool values_equal(const L& left, const R& right) {
    if constexpr (c_text<L> && c_text<R> &&
                  std::is_same_v<text_character_t<L>, text_character_t<R>>) {
        return TextOf<L>::view(left) == TextOf<R>::view(right);
    } else if constexpr ((std::is_array_v<L> && std::is_array_v<R>) ||
                         (text_sequence<L> && text_sequence<R>)) {
        return std::ranges::equal(left, right, ValuesEqual{});
    } else if constexpr (plain_integer<L> && plain_integer<R>) {
        return std::cmp_equal(left, right);
    } else {
        return static_cast<bool>(left == right);
    }
}

// Each check returns whether it passed (under Abort a failure does not return).
template <class L, class R>
bool check_equality(OnFailure on_failure, bool want_equal, const L& left, const R& right,
                    std::string_view message, const SourcePlace& loc) {
    bool passed = true;
    run_check(loc, [&] {
        if (values_equal(left, right) != want_equal) {
            passed = false;
            check_failed(on_failure, want_equal ? "==" : "!=", debug_text(left), debug_text(right),
                         message, loc);
        }
    });
    return passed;
}

template <class A, class E, class T>
bool check_near(OnFailure on_failure, A left, E right, T tolerance, std::string_view message,
                const SourcePlace& loc) {
    if constexpr (!std::is_unsigned_v<T>) {
        if (!(tolerance >= T{0})) // NaN too
            panic("assert_near: the tolerance must be 0 or more, not " + debug_text(tolerance),
                  loc);
    }
    // Both values widened, so that neither takes the other's type or sign.
    const auto wide_left = static_cast<long double>(left);
    const auto wide_right = static_cast<long double>(right);
    if (wide_left == wide_right) // infinities of one sign, whose difference is NaN
        return true;
    const long double difference =
        wide_left > wide_right ? wide_left - wide_right : wide_right - wide_left;
    if (difference <= static_cast<long double>(tolerance)) // false for NaN
        return true;
    // The difference in the compared values' own precision, so that floats show as floats.
    using Shown = std::conditional_t<std::is_floating_point_v<std::common_type_t<A, E>>,
                                     std::common_type_t<A, E>, long double>;
    near_failed(on_failure, debug_text(left), debug_text(right), debug_text(tolerance),
                debug_text(static_cast<Shown>(difference)), message, loc);
    return false;
}

template <class E, class F>
std::optional<E> check_throws(OnFailure on_failure, F&& body, std::string_view message,
                              const SourcePlace& loc) {
    std::exception_ptr thrown;
    try {
        std::invoke(std::forward<F>(body));
    } catch (const E& expected) {
        return expected;
    } catch (...) {
        thrown = std::current_exception();
    }
    throws_failed(on_failure, type_name<E>(), thrown, message, loc);
    return std::nullopt;
}

} // namespace detail

template <class L, class R>
requires detail::equality_comparable<L, R>
void assert_eq(const L& left, const R& right, SourcePlace loc = SourcePlace::current()) {
    detail::check_equality(detail::OnFailure::Abort, true, left, right, {}, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
void assert_eq(const L& left, const R& right, std::string_view message,
               SourcePlace loc = SourcePlace::current()) {
    detail::check_equality(detail::OnFailure::Abort, true, left, right, message, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
void assert_ne(const L& left, const R& right, SourcePlace loc = SourcePlace::current()) {
    detail::check_equality(detail::OnFailure::Abort, false, left, right, {}, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
void assert_ne(const L& left, const R& right, std::string_view message,
               SourcePlace loc = SourcePlace::current()) {
    detail::check_equality(detail::OnFailure::Abort, false, left, right, message, loc);
}

template <class A, class E, class T>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<E> && std::is_arithmetic_v<T>
void assert_near(A left, E right, T tolerance, SourcePlace loc = SourcePlace::current()) {
    detail::check_near(detail::OnFailure::Abort, left, right, tolerance, {}, loc);
}
template <class A, class E, class T>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<E> && std::is_arithmetic_v<T>
void assert_near(A left, E right, T tolerance, std::string_view message,
                 SourcePlace loc = SourcePlace::current()) {
    detail::check_near(detail::OnFailure::Abort, left, right, tolerance, message, loc);
}

template <class E, class F>
requires std::invocable<F> && std::copy_constructible<E>
    E assert_throws(F&& body, SourcePlace loc = SourcePlace::current()) {
    return *detail::check_throws<E>(detail::OnFailure::Abort, std::forward<F>(body), {}, loc);
}
template <class E, class F>
requires std::invocable<F> && std::copy_constructible<E>
    E assert_throws(F&& body, std::string_view message, SourcePlace loc = SourcePlace::current()) {
    return *detail::check_throws<E>(detail::OnFailure::Abort, std::forward<F>(body), message, loc);
}

inline void assert_true(bool condition, SourcePlace loc = SourcePlace::current()) {
    if (!condition)
        detail::true_failed(detail::OnFailure::Abort, {}, loc);
}
inline void assert_true(bool condition, std::string_view message,
                        SourcePlace loc = SourcePlace::current()) {
    if (!condition)
        detail::true_failed(detail::OnFailure::Abort, message, loc);
}

// The checks that go on: the same texts, and the test fails at its end.
template <class L, class R>
requires detail::equality_comparable<L, R>
bool expect_eq(const L& left, const R& right, SourcePlace loc = SourcePlace::current()) {
    return detail::check_equality(detail::OnFailure::GoOn, true, left, right, {}, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
bool expect_eq(const L& left, const R& right, std::string_view message,
               SourcePlace loc = SourcePlace::current()) {
    return detail::check_equality(detail::OnFailure::GoOn, true, left, right, message, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
bool expect_ne(const L& left, const R& right, SourcePlace loc = SourcePlace::current()) {
    return detail::check_equality(detail::OnFailure::GoOn, false, left, right, {}, loc);
}
template <class L, class R>
requires detail::equality_comparable<L, R>
bool expect_ne(const L& left, const R& right, std::string_view message,
               SourcePlace loc = SourcePlace::current()) {
    return detail::check_equality(detail::OnFailure::GoOn, false, left, right, message, loc);
}

template <class A, class E, class T>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<E> && std::is_arithmetic_v<T>
bool expect_near(A left, E right, T tolerance, SourcePlace loc = SourcePlace::current()) {
    return detail::check_near(detail::OnFailure::GoOn, left, right, tolerance, {}, loc);
}
template <class A, class E, class T>
requires std::is_arithmetic_v<A> && std::is_arithmetic_v<E> && std::is_arithmetic_v<T>
bool expect_near(A left, E right, T tolerance, std::string_view message,
                 SourcePlace loc = SourcePlace::current()) {
    return detail::check_near(detail::OnFailure::GoOn, left, right, tolerance, message, loc);
}

template <class E, class F>
requires std::invocable<F> && std::copy_constructible<E> std::optional<E>
expect_throws(F&& body, SourcePlace loc = SourcePlace::current()) {
    return detail::check_throws<E>(detail::OnFailure::GoOn, std::forward<F>(body), {}, loc);
}
template <class E, class F>
requires std::invocable<F> && std::copy_constructible<E> std::optional<E>
expect_throws(F&& body, std::string_view message, SourcePlace loc = SourcePlace::current()) {
    return detail::check_throws<E>(detail::OnFailure::GoOn, std::forward<F>(body), message, loc);
}

inline bool expect_true(bool condition, SourcePlace loc = SourcePlace::current()) {
    if (!condition)
        detail::true_failed(detail::OnFailure::GoOn, {}, loc);
    return condition;
}
inline bool expect_true(bool condition, std::string_view message,
                        SourcePlace loc = SourcePlace::current()) {
    if (!condition)
        detail::true_failed(detail::OnFailure::GoOn, message, loc);
    return condition;
}

} // namespace runner
