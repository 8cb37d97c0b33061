// A peer-benchmark suite (shapes.h) under GoogleTest, serially.

#include "bench/peers/shapes.h"

#include <gtest/gtest.h>

namespace {

class Body : public testing::Test {
    void TestBody() override { EXPECT_TRUE(peers::run_body()); }
};

} // namespace

int main(int argc, char** argv) {
    // Goes first because it takes GoogleTest's own flags out of argv, leaving the shape, count and
    // parameter at positions 1 to 3.
    testing::InitGoogleTest(&argc, argv);
    // Must precede test_names(), which builds its list once from this count.
    peers::g_suite = peers::suite_from(argc, argv);
    for (const std::string& name : peers::test_names())
        testing::RegisterTest("suite", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Body; });
    return RUN_ALL_TESTS();
}
