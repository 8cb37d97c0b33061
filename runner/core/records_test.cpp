#include "runner/core/records.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace runner {
namespace {

TEST(BorrowedOrOwnedTextTest, ACopyOfBorrowedTextReadsTheSameCharacters) {
    static constexpr char path[] = "tests/table.cpp";
    TestDescriptor desc;
    desc.source_path = BorrowedOrOwnedText::borrowed(path);
    desc.name = TestName::fixed(path);
    const TestDescriptor copy = desc;
    EXPECT_EQ(copy.source_path.text().data(), path);
    EXPECT_EQ(copy.name.aligned(NamePadding::PadOnRight).text().data(), path);
}

// Text that is not known to last is copied: the record stays whole when the caller's buffer
// changes or goes away.
TEST(BorrowedOrOwnedTextTest, OwnedTextOutlivesWhatItWasMadeFrom) {
    TestDescriptor desc;
    {
        std::string buffer = "dir/a_long_enough_file_name.cpp";
        desc.source_path = buffer.c_str();
        buffer.assign(buffer.size(), 'x');
    }
    desc.name = TestName::owned(std::string("a_long_enough_test_name_for_the_heap"));
    const TestDescriptor copy = desc;
    desc = TestDescriptor{};
    EXPECT_EQ(copy.source_path, "dir/a_long_enough_file_name.cpp");
    EXPECT_EQ(copy.name.text(), "a_long_enough_test_name_for_the_heap");
    EXPECT_TRUE(desc.source_path.empty());
}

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
