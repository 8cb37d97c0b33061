// The realistic suite under GoogleTest:
//     suite_gtest TESTS ROUNDS FIRST END [GoogleTest options...]
// registers the tests FIRST to END-1 of the TESTS tests, each spending ROUNDS rounds of work, so
// that two processes can each run half of the suite.

#include "bench/suite/work.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Works : public testing::Test {
public:
    explicit Works(std::uint64_t rounds) : m_rounds(rounds) {}

private:
    void TestBody() override { EXPECT_TRUE(suite::burn_checks(m_rounds)); }

    std::uint64_t m_rounds;
};

} // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 5)
        return 2;
    const std::uint64_t rounds = std::strtoull(argv[2], nullptr, 10);
    const int first = std::atoi(argv[3]);
    const int end = std::atoi(argv[4]);
    for (int i = first; i < end; ++i) {
        testing::RegisterTest("suite", suite::test_name(i).c_str(), nullptr, nullptr, __FILE__,
                              __LINE__, [rounds]() -> testing::Test* { return new Works(rounds); });
    }
    return RUN_ALL_TESTS();
}
