// The same 10,000 trivial passing tests under GoogleTest.

#include "bench/runner_overhead/cost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Trivial : public testing::Test {
    void TestBody() override {}
};

} // namespace

int main(int argc, char** argv) {
    // Taken before InitGoogleTest, so the cost includes set-up and registration, not just the run.
    const auto start = std::chrono::steady_clock::now();
    testing::InitGoogleTest(&argc, argv);
    for (int i = 0; i < overhead::test_count; ++i) {
        // Adding 100,000 and dropping the leading 1 pads the index to five digits: 42 becomes
        // test_00042.
        const std::string name = "test_" + std::to_string(100'000 + i).substr(1);
        testing::RegisterTest("trivial", name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                              []() -> testing::Test* { return new Trivial; });
    }
    const int status = RUN_ALL_TESTS();
    // Runs whatever the status, so a failing run still reports its cost.
    overhead::report_cost(start);
    return status;
}
