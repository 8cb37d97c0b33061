// The same trivial passing tests (10,000, or TRIVIAL_TEST_COUNT) registered under GoogleTest.

#include "bench/runner_overhead/cost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Trivial : public testing::Test {
    void TestBody() override {}
};

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    testing::InitGoogleTest(&argc, argv);
    const int count = overhead::trivial_test_count();
    for (int i = 0; i < count; ++i) {
        // The suite and the test as the runner's name has them, either side of its "::".
        const std::string name = overhead::trivial_test_name(i, count).substr(9);
        testing::RegisterTest("trivial", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Trivial; });
    }
    const int status = RUN_ALL_TESTS();
    overhead::report_cost(start);
    return status;
}
