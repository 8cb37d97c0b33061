#include "runner/records.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace runner
