#include "runner/core/records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace runner {
namespace {

// A copy of a descriptor shares the texts, which live for the run: it copies no characters.
TEST(TestDescriptorTest, ACopySharesTheTexts) {
    static constexpr char path[] = "tests/table.cpp";
    TestDescriptor desc;
    desc.source_path = path;
    desc.name = TestName::fixed(path);
    desc.ignore_message = std::string_view(path);
    const TestDescriptor copy = desc;
    EXPECT_EQ(copy.source_path.view().data(), path);
    EXPECT_EQ(copy.ignore_message->view().data(), path);
    EXPECT_EQ(copy.name.aligned(NamePadding::PadOnRight).text().data(), path);
}

// A table of literal entries is made by the compiler: nothing runs at start-up to make it.
constexpr TestEntry literal_entry{
    {TestName::fixed("group::literal"), true, "reason", "tests/table.cpp", 3, 5, 3, 19,
     ShouldPanic::with_message("boom"), false, false, TestCategory::Integration},
    StaticBench{nullptr}};
static_assert(literal_entry.desc.name.text() == "group::literal");
static_assert(literal_entry.desc.should_panic.expected == "boom");
static_assert(is_benchmark_kind(literal_entry.fn));
static_assert(padding_of(literal_entry.fn) == NamePadding::PadOnRight);
static_assert(std::holds_alternative<StaticBenchAsTest>(as_test_kind(literal_entry.fn)));

// Text is kept for the run: a literal, an array, or a buffer the caller keeps; a temporary string
// would be gone before the run and is refused.
static_assert(std::is_constructible_v<KeptText, const char (&)[4]>);
static_assert(std::is_constructible_v<KeptText, const std::string&>);
static_assert(std::is_constructible_v<KeptText, std::string_view>);
static_assert(!std::is_constructible_v<KeptText, std::string>);
static_assert(!std::is_constructible_v<KeptText, std::string&&>);
static_assert(KeptText("with\0inside").view() == "with");

// A fixed name borrows its text for good, so only text that lives that long is taken: a literal or
// an array. A temporary string would dangle; a buffer the caller keeps says so with borrowed().
template <class T>
concept FixedNameFrom = requires(T&& text) {
    TestName::fixed(std::forward<T>(text));
};
static_assert(FixedNameFrom<const char (&)[5]>);
static_assert(!FixedNameFrom<std::string>);
static_assert(!FixedNameFrom<std::string_view>);
static_assert(!FixedNameFrom<const char*>);

TEST(TestNameTest, AFixedNameOfAnArrayEndsAtItsFirstNulOrItsEnd) {
    static constexpr char padded[8] = "abc";
    static constexpr char full[3] = {'x', 'y', 'z'};
    EXPECT_EQ(TestName::fixed(padded).text(), "abc");
    EXPECT_EQ(TestName::fixed(full).text(), "xyz");
    EXPECT_EQ(TestName::fixed("literal").form(), TestName::Form::Fixed);

    static const std::string kept = "kept_for_the_run";
    const TestName borrowed = TestName::borrowed(kept);
    EXPECT_EQ(borrowed.text().data(), kept.data());
    EXPECT_EQ(borrowed.form(), TestName::Form::Fixed);
}

} // namespace
} // namespace runner
