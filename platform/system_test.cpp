/*
 * Checks the functions of platform/system.h against the running test process: its environment,
 * path, arguments and id. The random sources share one statistical check, expect_random_fills,
 * which looks for bytes left at zero, so its buffers must start zeroed. On Windows the system's
 * generator and the processor's are also tested one by one, because fill_random uses just one of
 * them when the processor's works.
 */
#include "platform/system.h"

#include "platform/file.h"
#ifdef _WIN32
#include "platform/random-win32.h"
#endif
#include "platform/scoped_env_test.h"
#include "platform/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace platform {
namespace {

using test_support::ScopedEnv;

// One variable setting and what get_env must return for it; no value stands for an unset variable.
struct EnvCase {
    std::string label;
    std::optional<std::string> value;
    std::optional<std::string> expected;
};

std::vector<EnvCase> env_cases() {
    std::vector<EnvCase> cases{
        {"Plain", "plain", "plain"},
        {"Text", "ü ✓ 😀 with = and blanks", "ü ✓ 😀 with = and blanks"},
        {"Unset", std::nullopt, std::nullopt},
    };
#ifndef _WIN32
    // POSIX values are bytes; only valid UTF-8 is text.
    cases.push_back({"InvalidByte", "ok\xff", std::nullopt});
    // Two bytes for 0x2F ('/'), which UTF-8 must encode in one.
    cases.push_back({"Overlong", "\xc0\xaf", std::nullopt});
    // The three-byte form of U+D800, a surrogate.
    cases.push_back({"Surrogate", "\xed\xa0\x80", std::nullopt});
    // Would be U+110000, one past the last code point, U+10FFFF.
    cases.push_back({"BeyondUnicode", "\xf4\x90\x80\x80", std::nullopt});
    // The first two of the three bytes of ✓ (E2 9C 93).
    cases.push_back({"Truncated", "\xe2\x9c", std::nullopt});
#endif
    return cases;
}

class GetEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(GetEnv, ReadsTextOnly) {
    const ScopedEnv env("PLATFORM_TEST_GET_ENV", GetParam().value);
    EXPECT_EQ(get_env("PLATFORM_TEST_GET_ENV"), GetParam().expected);
}

// The label becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Platform, GetEnv, ::testing::ValuesIn(env_cases()),
                         [](const auto& info) { return info.param.label; });

TEST(System, HomeDirectoryFollowsHome) {
    const TempDir home = TempDir::create("platform_test_home_");
    const ScopedEnv env("HOME", home.path());
    EXPECT_EQ(home_directory(), home.path());
}

TEST(System, ExecutablePathNamesThisProgram) {
    const std::string path = executable_path();
#ifdef _WIN32
    // The leading separator makes the whole file name count: a program called other_platform_test
    // would not match.
    const std::string name = "\\platform_test.exe";
    EXPECT_TRUE(path.size() > 2 && path[1] == ':') << path;
#else
    const std::string name = "/platform_test";
    EXPECT_EQ(path.front(), '/') << path;
#endif
    EXPECT_TRUE(path.ends_with(name)) << path;
    EXPECT_EQ(file_type(path), FileType::File) << path;
}

TEST(System, ProcessArgumentsAreCopied) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the arguments from its UTF-16 command line, not from argv "
                    "(ChildRun.GivesExpectedOutputAndExitCode/ArgumentsArriveWhole covers it)";
#endif
    std::string program = "prog";
    std::string text = "ü ✓";
    std::string empty;
    // Ends with a null pointer that argc does not count, as main's argv does. The empty third
    // argument must be kept.
    std::array<char*, 4> argv{program.data(), text.data(), empty.data(), nullptr};
    EXPECT_EQ(process_arguments(3, argv.data()), (std::vector<std::string>{"prog", "ü ✓", ""}));
}

// Two fills differ, and a large one leaves no stretch unfilled.
void expect_random_fills(const std::function<void(void*, std::size_t)>& fill) {
    std::array<unsigned char, 64> first{};
    std::array<unsigned char, 64> second{};
    fill(first.data(), first.size());
    fill(second.data(), second.size());
    // A fill that does nothing leaves both arrays zero and fails here; two truly random blocks of
    // 64 bytes practically never match.
    EXPECT_NE(first, second);

    // About 1 in 256 bytes is zero; a buffer left partly unfilled shows far more. 1 MiB and 3
    // bytes: a size that is no multiple of any word the generator hands out.
    std::vector<unsigned char> large(1024 * 1024 + 3, 0);
    fill(large.data(), large.size());
    const auto zeros = std::count(large.begin(), large.end(), 0);
    // Some 4096 zeros are expected in 1048579 bytes, so twice that leaves ample room for chance.
    EXPECT_LT(zeros, 8192);
    EXPECT_FALSE(std::all_of(large.end() - 1024, large.end(), [](unsigned char b) {
        return b == 0;
    })) << "the end of the buffer was left empty";
    // 1048579 is 3 more than a multiple of 8, so these bytes come from a last, partly used 8-byte
    // word. All three are zero by chance once in 2^24 runs.
    EXPECT_FALSE(large[large.size() - 1] == 0 && large[large.size() - 2] == 0 &&
                 large[large.size() - 3] == 0)
        << "the last partial word was left empty";
}

TEST(System, FillRandomFillsEveryByte) {
    expect_random_fills(fill_random);
}

#ifdef _WIN32
// fill_random takes the processor's generator when it works, so the system's is checked apart.
TEST(System, SystemRandomFillsEveryByte) {
    expect_random_fills(win32::fill_random_from_system);
}

TEST(System, ProcessorRandomFillsEveryByteWhereThereIsOne) {
    // Eight bytes, one generator word, are enough to learn whether the processor's generator
    // answers.
    unsigned char probe[8];
    if (!win32::fill_random_from_processor(probe, sizeof probe))
        GTEST_SKIP() << "this processor has no working RDRAND";
    expect_random_fills([](void* buffer, std::size_t size) {
        // A failed ASSERT leaves only this lambda; the checks in expect_random_fills still run
        // afterwards.
        ASSERT_TRUE(win32::fill_random_from_processor(buffer, size));
    });
}
#endif

TEST(System, ProcessIdIsStable) {
    EXPECT_NE(current_process_id(), 0u);
    EXPECT_EQ(current_process_id(), current_process_id());
}

} // namespace
} // namespace platform
