/*
 * Runs the assert_ and expect_ checks on values of many kinds and compares their failure texts,
 * for the larger part in full, so that a change in the wording or in how a value is rendered shows
 * up here. Tables drive the bulk of it: expect_cases hands a row's callable to failure_of, which
 * turns the Panic of a failed check into its text and a pass into nullopt. No runner test is
 * current on the thread while GoogleTest runs these, so the expect_ forms panic too. The last test
 * reads the captured report instead, because the source place is not part of the failure text.
 */
#include "runner/core/checks.h"

#include "platform/utf8.h"
#include "runner/core/capture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

// Values of each kind, at namespace scope so that their types have one spelling on every compiler.
namespace check_values {

// With no operator<< a failure shows the qualified type name and the number: blue is the third
// enumerator, so it reads check_values::Colour(2).
enum class Colour { red, green, blue };
// Converts to int implicitly, yet is still expected under its type name: high reads
// check_values::Level(1), not 1.
enum Level { low, high };
enum class Named { first };
// Stands in the namespace of Named so that argument-dependent lookup finds it from the runner's
// code; what it prints replaces the type name and number.
std::ostream& operator<<(std::ostream& out, Named) {
    return out << "Named::first";
}

// Comparable but not printable, so a failure falls back to the bytes of the object. Two ints of
// the same size leave no padding between them, which keeps those bytes predictable.
struct Point {
    int x;
    int y;
    bool operator==(const Point&) const = default;
};

// The counterpart of Point: its operator<< decides the text, so Printable{1} is shown as
// Printable(1) and not as bytes.
struct Printable {
    int value;
    bool operator==(const Printable&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Printable& p) {
        return out << "Printable(" << p.value << ")";
    }
};

} // namespace check_values

namespace runner {
namespace {

using namespace check_values;

// The text with which the check failed, or nothing when it passed. The failure report goes into a
// capture buffer of the calling thread, out of the way.
std::optional<std::string> failure_of(const std::function<void()>& check) {
    // Must be open before the check runs, as the report is written on the way to the throw.
    // Nothing reads this buffer: the text returned below comes from the panic's payload.
    const CaptureScope capture(std::make_shared<CaptureBuffer>());
    try {
        check();
    } catch (const Panic& panic) {
        // Dereferenced without a test, so the payload must carry a text, as the checks' panics do.
        // An exception other than Panic is not caught here and reaches GoogleTest, which fails the
        // test instead of taking it for a check's failure.
        return *panic.payload().text();
    }
    return std::nullopt;
}

// One row of a table. The callables may capture locals of the test by reference, since
// expect_cases runs them before the full expression that built the table ends.
struct CheckCase {
    const char* what;
    std::function<void()> check;
    std::optional<std::string> failure; // none: the check passes
};

// Uses EXPECT_EQ, so one wrong row does not hide the rows after it; `what` names the row in
// GoogleTest's output. Comparing optionals covers both outcomes: a check that passes where a text
// was expected is a mismatch too.
void expect_cases(const std::vector<CheckCase>& cases) {
    for (const CheckCase& c : cases)
        EXPECT_EQ(failure_of(c.check), c.failure) << c.what;
}

// Takes both values as they are rendered, with their quotes and escapes, and fits only an equality
// check without a message. Rows with a message or with != spell out the whole text.
std::string eq_failure(const std::string& left, const std::string& right) {
    return "assertion `left == right` failed\n  left: " + left + "\n right: " + right;
}

TEST(Checks, EqualityShowsBothValuesOfEveryKind) {
    // Typed as a character pointer, not a bare nullptr, so that it counts as a text whose value
    // happens to be null; it is shown as nullptr without quotes.
    const char* no_text = nullptr;
    const std::map<std::string, int> counts{{"a", 1}, {"b", 2}};
    expect_cases({
        {"ints", [] { assert_eq(1, 2); }, eq_failure("1", "2")},
        {"with message", [] { assert_eq(3u, 4u, "must match"); },
         "assertion `left == right` failed: must match\n  left: 3\n right: 4"},
        {"not equal", [] { assert_ne(5, 5); },
         "assertion `left != right` failed\n  left: 5\n right: 5"},
        {"not equal with message", [] { assert_ne(-5, -5, "differ"); },
         "assertion `left != right` failed: differ\n  left: -5\n right: -5"},
        {"equal passes", [] { assert_eq(7, 7); }, std::nullopt},
        {"unequal passes", [] { assert_ne(7, 8); }, std::nullopt},
        {"bools", [] { assert_eq(true, false); }, eq_failure("true", "false")},
        {"small integers are numbers", [] { assert_eq(std::int8_t{-1}, std::int8_t{1}); },
         eq_failure("-1", "1")},
        {"characters", [] { assert_eq('a', '\''); }, eq_failure("'a'", "'\\''")},
        {"a byte that is no character", [] { assert_eq('\xff', '\n'); },
         eq_failure("'\\xff'", "'\\n'")},
        {"wide characters", [] { assert_eq(U'\u00e9', U'e'); }, eq_failure("'\u00e9'", "'e'")},
        {"doubles read back", [] { assert_eq(0.1 + 0.2, 0.3); },
         eq_failure("0.30000000000000004", "0.3")},
        {"floats as floats", [] { assert_eq(0.1f, 0.25f); }, eq_failure("0.1", "0.25")},
        {"not a number", [] { assert_eq(std::nan(""), 1.0); }, eq_failure("nan", "1")},
        {"strings quoted", [] { assert_eq(std::string("a\"b"), "a\n"); },
         eq_failure("\"a\\\"b\"", "\"a\\n\"")},
        {"string views", [] { assert_eq(std::string_view("x"), std::string_view("y")); },
         eq_failure("\"x\"", "\"y\"")},
        {"a null character pointer", [&] { assert_eq(no_text, static_cast<const char*>("y")); },
         eq_failure("nullptr", "\"y\"")},
        {"wide strings", [] { assert_eq(std::wstring(L"caf\u00e9"), std::wstring(L"cafe")); },
         eq_failure("\"caf\u00e9\"", "\"cafe\"")},
        {"UTF-8 strings", [] { assert_eq(std::u8string(u8"\u00e9"), std::u8string(u8"e")); },
         eq_failure("\"\u00e9\"", "\"e\"")},
        {"UTF-16 with a lone surrogate",
         [] { assert_eq(std::u16string(u"a\xd800"), std::u16string(u"a\U0001f600")); },
         eq_failure("\"a\\u{d800}\"", "\"a\U0001f600\"")},
        {"UTF-32", [] { assert_eq(std::u32string(U"\t"), std::u32string(U"x")); },
         eq_failure("\"\\t\"", "\"x\"")},
        {"vectors",
         [] {
             assert_eq(std::vector<int>{1, 2, 3}, std::vector<int>{1, 2});
         },
         eq_failure("[1, 2, 3]", "[1, 2]")},
        {"empty and nested",
         [] { assert_eq(std::vector<std::vector<int>>{{}}, std::vector<std::vector<int>>{{4}}); },
         eq_failure("[[]]", "[[4]]")},
        {"vectors of bools", [] { assert_eq(std::vector<bool>{true}, std::vector<bool>{false}); },
         eq_failure("[true]", "[false]")},
        {"arrays",
         [] {
             // An array of characters is a sequence, not a text: it is shown as a list of quoted
             // characters and not as "ok".
             assert_eq(std::array<char, 2>{'o', 'k'}, std::array<char, 2>{'n', 'o'});
         },
         eq_failure("['o', 'k']", "['n', 'o']")},
        {"maps", [&] { assert_eq(counts, std::map<std::string, int>{}); },
         eq_failure("{\"a\": 1, \"b\": 2}", "{}")},
        {"sets",
         [] {
             // The set orders its elements, so 2, 1 is shown as {1, 2}.
             assert_eq(std::set<int>{2, 1}, std::set<int>{3});
         },
         eq_failure("{1, 2}", "{3}")},
        {"optionals", [] { assert_eq(std::optional<int>(5), std::optional<int>()); },
         eq_failure("std::optional(5)", "std::nullopt")},
        {"an optional against its value", [] { assert_eq(std::optional<int>(), 5); },
         eq_failure("std::nullopt", "5")},
        {"pairs", [] { assert_eq(std::pair(1, std::string("one")), std::pair(2, std::string())); },
         eq_failure("(1, \"one\")", "(2, \"\")")},
        {"tuples", [] { assert_eq(std::tuple(1, 0.5, 'x'), std::tuple(1, 0.25, 'x')); },
         eq_failure("(1, 0.5, 'x')", "(1, 0.25, 'x')")},
        {"variants",
         [] {
             using V = std::variant<int, std::string>;
             // The number before the colon is the index of the alternative held: the string is
             // alternative 1, the int alternative 0.
             assert_eq(V(std::string("x")), V(3));
         },
         eq_failure("std::variant(1: \"x\")", "std::variant(0: 3)")},
        {"scoped enums", [] { assert_eq(Colour::blue, Colour::red); },
         eq_failure("check_values::Colour(2)", "check_values::Colour(0)")},
        {"unscoped enums", [] { assert_eq(high, low); },
         eq_failure("check_values::Level(1)", "check_values::Level(0)")},
        {"enums that print themselves", [] { assert_ne(Named::first, Named::first); },
         "assertion `left != right` failed\n  left: Named::first\n right: Named::first"},
        {"pointers", [] { assert_eq(reinterpret_cast<int*>(0x1f00), static_cast<int*>(nullptr)); },
         eq_failure("0x1f00", "nullptr")},
        {"types that print themselves", [] { assert_eq(Printable{1}, Printable{2}); },
         eq_failure("Printable(1)", "Printable(2)")},
        {"types that do not print",
         [] {
             // The expected bytes are those of 4-byte little-endian ints, so 1 reads 01 00 00 00;
             // on a platform with another layout these texts would differ.
             assert_eq(Point{1, 2}, Point{1, 3});
         },
         eq_failure("check_values::Point{01 00 00 00 02 00 00 00}",
                    "check_values::Point{01 00 00 00 03 00 00 00}")},
        {"containers of them",
         [] {
             assert_eq(std::vector<Point>{{0, 0}}, std::vector<Point>{});
         },
         eq_failure("[check_values::Point{00 00 00 00 00 00 00 00}]", "[]")},
    });
}

// The checks compare what they show: texts for character pointers and arrays, the elements of
// built-in arrays, integers of either sign by their values.
TEST(Checks, EqualityComparesWhatItShows) {
    // Its c_str() points into the string's own storage, so it never shares an address with the
    // literal "abc". A comparison of addresses would therefore turn the rows below around.
    const std::string abc = "abc";
    const std::wstring wide = L"x";
    // Two null pointers are equal, but null differs from the empty text "", although neither has a
    // character to show.
    const char* no_text = nullptr;
    const char* no_other_text = nullptr;
    // Longer than its text on purpose: the five bytes after "abc" are zero. Compared element by
    // element it would differ from the four-element literal "abc"; compared as a text it ends at
    // the first NUL and is equal.
    char buffer[8] = "abc";
    // The first two hold equal elements at two addresses, so only a comparison of elements finds
    // them equal. The third is a prefix of them and must still be unequal, because the lengths
    // count.
    const int one_two_three[] = {1, 2, 3};
    const int same[] = {1, 2, 3};
    const int one_two[] = {1, 2};
    // In the integer rows == would convert -1 to unsigned and find it equal to 4294967295;
    // std::cmp_equal compares the values instead. In the last row both sides are widened to long
    // double first, so 3u and -3 are 6 apart rather than some wrapped number.
    expect_cases({
        {"a character pointer and a literal of that text", [&] { assert_eq(abc.c_str(), "abc"); },
         std::nullopt},
        {"character pointers to other texts", [&] { assert_eq(abc.c_str(), "abd"); },
         eq_failure("\"abc\"", "\"abd\"")},
        {"texts that are equal at two addresses", [&] { assert_ne(abc.c_str(), "abc"); },
         "assertion `left != right` failed\n  left: \"abc\"\n right: \"abc\""},
        {"two null character pointers", [&] { assert_eq(no_text, no_other_text); }, std::nullopt},
        {"a null character pointer and an empty text", [&] { assert_ne(no_text, ""); },
         std::nullopt},
        {"a character array up to its first NUL", [&] { assert_eq(buffer, "abc"); }, std::nullopt},
        {"a literal and a character array", [&] { assert_eq("abd", buffer); },
         eq_failure("\"abd\"", "\"abc\"")},
        {"wide character pointers", [&] { assert_eq(wide.c_str(), L"x"); }, std::nullopt},
        {"built-in arrays of equal elements", [&] { assert_eq(one_two_three, same); },
         std::nullopt},
        {"vectors of character pointers to equal texts",
         [&] { assert_eq(std::vector<const char*>{abc.c_str()}, std::vector<const char*>{"abc"}); },
         std::nullopt},
        {"vectors of character pointers to other texts",
         [&] {
             assert_eq(std::vector<const char*>{abc.c_str(), "x"},
                       std::vector<const char*>{"abc", "y"});
         },
         eq_failure("[\"abc\", \"x\"]", "[\"abc\", \"y\"]")},
        {"built-in arrays of character pointers",
         [&] {
             // The outer arrays compare by elements and each element then compares as a text, so
             // this passes only because ValuesEqual applies the same rules again one level down.
             const char* const left[] = {abc.c_str()};
             const char* const right[] = {"abc"};
             assert_eq(left, right);
         },
         std::nullopt},
        {"built-in arrays of other lengths", [&] { assert_eq(one_two_three, one_two); },
         eq_failure("[1, 2, 3]", "[1, 2]")},
        {"an unsigned size and an int", [] { assert_eq(std::vector<int>(3).size(), 3); },
         std::nullopt},
        {"the largest unsigned value is not -1",
         [] { assert_eq(std::numeric_limits<unsigned>::max(), -1); },
         eq_failure("4294967295", "-1")},
        {"a size is never negative", [] { assert_ne(std::size_t{0}, -1); }, std::nullopt},
        {"an unsigned and a signed value near", [] { assert_near(std::size_t{3}, 4, 1); },
         std::nullopt},
        {"an unsigned and a negative value not near", [] { assert_near(3u, -3, 1); },
         "assertion `|left - right| <= tolerance` failed\n      left: 3\n     right: -3\n"
         " tolerance: 1\ndifference: 6"},
    });
}

// A text longer than a check shows is cut to a window around the first difference, which stands a
// quarter of the way in; each cut end is marked, and the bytes shown are named.
TEST(Checks, LongValuesAreCutAroundTheFirstDifference) {
    std::string left(5000, 'a');
    std::string right = left;
    right[2999] = 'b';
    // Byte 3000 of the texts, after the opening quote.
    const std::string left_text = "\"" + left + "\"";
    const std::string right_text = "\"" + right + "\"";
    // The texts first differ at byte 3000 and a quarter of the 1000-byte window is 250, so it
    // starts at 2750 and ends at 3750. The total of 5002 counts the two quotes.
    const auto window = [](const std::string& text) {
        return "..." + text.substr(2750, 1000) + "... (bytes 2750 to 3750 of 5002)";
    };
    // The later rows hold the window at the ends of the text. Against "a" the difference is at
    // byte 2, so the window starts at 0 with no leading dots. With a "z" added the difference is
    // at byte 5001; 5001 - 250 = 4751 would run past the end, so the start is held at 5002 - 1000
    // = 4002, and at 4003 for the text that is one byte longer.
    expect_cases({
        {"both long", [&] { assert_eq(left, right); },
         eq_failure(window(left_text), window(right_text))},
        {"one long", [&] { assert_eq(left, std::string("a")); },
         eq_failure(left_text.substr(0, 1000) + "... (bytes 0 to 1000 of 5002)", "\"a\"")},
        {"differing near the end", [&] { assert_eq(left, left + "z"); },
         eq_failure("..." + left_text.substr(4002) + " (bytes 4002 to 5002 of 5002)",
                    "..." + ("\"" + left + "z\"").substr(4003) + " (bytes 4003 to 5003 of 5003)")},
    });

    // A cut never splits a character.
    std::string accents;
    // Each character takes two bytes, so after the opening quote they start at odd offsets. The
    // texts differ at byte 1 and the window would end at 1000, in the middle of the character at
    // 999; the cut moves back to 999. The "x" on the other side shifts its characters to even
    // offsets, where 1000 is already a boundary.
    for (int i = 0; i < 1000; ++i)
        accents += "\u00e9";
    const std::optional<std::string> failure =
        failure_of([&] { assert_eq(accents, "x" + accents); });
    // ASSERT and not EXPECT, because the lines below dereference the optional.
    ASSERT_TRUE(failure);
    EXPECT_TRUE(platform::utf8::is_valid(*failure)) << *failure;
    // 1000 characters of two bytes and two quotes make 2002 bytes. Finding the total proves that
    // the text was cut at all, without which the UTF-8 test would show nothing.
    EXPECT_NE(failure->find(" of 2002)"), std::string::npos) << *failure;
}

TEST(Checks, NearComparesWithinTheTolerance) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Equal infinities need the check's early equality test, since inf - inf is NaN and NaN is
    // within no tolerance. For the floats the difference is computed in long double and shown as a
    // float, hence 0.20000002. The negative tolerance is refused before the values are compared,
    // so it fails even for 1 and 1.
    expect_cases({
        {"within", [] { assert_near(1.0, 1.05, 0.1); }, std::nullopt},
        {"at the tolerance", [] { assert_near(2, 4, 2); }, std::nullopt},
        {"equal infinities", [&] { assert_near(inf, inf, 0.0); }, std::nullopt},
        {"outside", [] { assert_near(1.0, 1.5, 0.1); },
         "assertion `|left - right| <= tolerance` failed\n      left: 1\n     right: 1.5\n"
         " tolerance: 0.1\ndifference: 0.5"},
        {"floats as floats", [] { assert_near(0.1f, 0.3f, 0.1f, "close enough"); },
         "assertion `|left - right| <= tolerance` failed: close enough\n      left: 0.1\n"
         "     right: 0.3\n tolerance: 0.1\ndifference: 0.20000002"},
        {"not a number", [&] { assert_near(nan, 1.0, 1e9); },
         "assertion `|left - right| <= tolerance` failed\n      left: nan\n     right: 1\n"
         " tolerance: 1e+09\ndifference: nan"},
        {"a negative tolerance", [] { assert_near(1, 1, -1); },
         "assert_near: the tolerance must be 0 or more, not -1"},
    });
}

TEST(Checks, ThrowsWantsThatExceptionAndSaysWhatCameInstead) {
    // The returned object is a copy, so its text can still be read after the exception itself has
    // been destroyed.
    const std::invalid_argument caught =
        assert_throws<std::invalid_argument>([] { throw std::invalid_argument("bad digit"); });
    EXPECT_STREQ(caught.what(), "bad digit");
    // A type derived from the wanted one passes. In the last row the inner assert_eq throws Panic,
    // which the check for std::exception does not match; it is rethrown as it came, so the text is
    // that of assert_eq and nothing about "throws" is added.
    expect_cases({
        {"a derived exception",
         [] { assert_throws<std::logic_error>([] { throw std::out_of_range("index 9"); }); },
         std::nullopt},
        {"nothing", [] { assert_throws<std::invalid_argument>([] {}); },
         "assertion `throws std::invalid_argument` failed\n  nothing was thrown"},
        {"another exception",
         [] {
             assert_throws<std::invalid_argument>([] { throw std::runtime_error("disk"); },
                                                  "parse must reject it");
         },
         "assertion `throws std::invalid_argument` failed: parse must reject it\n"
         "  thrown: `std::runtime_error` \"disk\""},
        {"a text", [] { assert_throws<std::exception>([] { throw std::string("oops"); }); },
         "assertion `throws std::exception` failed\n  thrown: `std::string` \"oops\""},
        {"a value of another type", [] { assert_throws<std::exception>([] { throw 42; }); },
         "assertion `throws std::exception` failed\n  thrown: `int`"},
        // A check that fails inside has reported itself: its failure goes on unchanged.
        {"a failed check inside", [] { assert_throws<std::exception>([] { assert_eq(1, 2); }); },
         eq_failure("1", "2")},
    });
}

TEST(Checks, TrueWantsTheCondition) {
    expect_cases({
        {"true", [] { assert_true(2 > 1, "ordered"); }, std::nullopt},
        {"false with a message", [] { assert_true(1 > 2, "one must be larger"); },
         "assertion failed: one must be larger"},
        {"false", [] { assert_true(false); }, "assertion failed"},
    });
}

// Outside a test nothing would fail at the end: a check that goes on aborts as its assert_ form.
TEST(Checks, ExpectFormsOutsideATestFailAsTheirAssertForms) {
    // The rows expect the same texts as the assert_ forms, because with no current test
    // check_failure panics whatever the mode. The last row passes both conditions on through their
    // return values, which must be true for assert_true to pass.
    expect_cases({
        {"eq", [] { expect_eq(1, 2); }, eq_failure("1", "2")},
        {"ne", [] { expect_ne(1, 1, "differ"); },
         "assertion `left != right` failed: differ\n  left: 1\n right: 1"},
        {"near", [] { expect_near(1, 3, 1); },
         "assertion `|left - right| <= tolerance` failed\n      left: 1\n     right: 3\n "
         "tolerance: 1\ndifference: 2"},
        {"throws", [] { expect_throws<std::out_of_range>([] {}); },
         "assertion `throws std::out_of_range` failed\n  nothing was thrown"},
        {"true", [] { expect_true(false); }, "assertion failed"},
        {"passes", [] { assert_true(expect_eq(1, 1) && expect_true(true)); }, std::nullopt},
    });
}

// The failure report names the check's own place, not the helper's.
TEST(Checks, AFailureIsReportedAtTheCallersSourceLocation) {
    // Held by the test as well as by the scope, so that the report can be read after the capture
    // has ended.
    const auto buffer = std::make_shared<CaptureBuffer>();
    SourcePlace at;
    {
        const CaptureScope capture(buffer);
        try {
            // Both calls share one line so that the recorded line number is the one the check
            // reports. The comma operator finishes the assignment before assert_true throws, so
            // `at` is set when the exception leaves.
            at = SourcePlace::current(), assert_true(false, "here");
        } catch (const Panic&) {
        }
    }
    const SourceLocation where = SourceLocation::from(at);
    // Compares file and line but stops at the colon before the column, since the two calls stand
    // at different columns of that line.
    EXPECT_NE(
        buffer->copy().find(" panicked at " + where.file + ":" + std::to_string(where.line) + ":"),
        std::string::npos)
        << buffer->copy();
}

} // namespace
} // namespace runner
