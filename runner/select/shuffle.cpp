#include "runner/core/panic.h"
#include "runner/select/select.h"
#include "runner/select/siphash.h"

#include <chrono>
#include <cstddef>

namespace runner {
namespace {

// These numbers go into the name hash, so changing one changes the draws a seed gives.
std::uint64_t name_form_code(const TestName& name) {
    switch (name.form()) {
    case TestName::Form::Fixed:
        return 0;
    case TestName::Form::Owned:
        return 1;
    case TestName::Form::Aligned:
        return 2;
    }
    return 0;
}

// One hash over the count and every name, so the permutation changes with the set of tests.
std::uint64_t hash_names(const std::vector<NumberedTest>& tests) {
    select::SipHasher13 hasher(0, 0);
    hasher.write_u64(tests.size());
    for (const NumberedTest& test : tests) {
        // The name as the run gives it to a test: aligned, without padding.
        const TestName name = test.test.entry->desc.name.aligned(NamePadding::None);
        hasher.write_u64(name_form_code(name));
        const std::string_view text = name.text();
        hasher.write(std::as_bytes(std::span(text.data(), text.size())));
        const std::byte end_of_text{0xFF};
        hasher.write(std::span(&end_of_text, 1));
        if (name.form() == TestName::Form::Aligned)
            hasher.write_u64(name.padding() == NamePadding::PadOnRight ? 1 : 0);
    }
    return hasher.finish();
}

class Generator {
public:
    Generator(std::uint64_t seed, std::uint64_t name_hash)
        : m_state(seed), m_name_hash(name_hash) {}

    // The hash of the old state is both the value returned and the next state.
    std::uint64_t draw() {
        select::SipHasher13 hasher(0, 0);
        hasher.write_u64(m_state);
        hasher.write_u64(m_name_hash);
        m_state = hasher.finish();
        return m_state;
    }

private:
    std::uint64_t m_state;
    std::uint64_t m_name_hash;
};

} // namespace

std::optional<std::uint64_t> choose_shuffle_seed(const RunOptions& options) {
    // A given seed wins even when shuffle is not set.
    if (options.shuffle_seed)
        return options.shuffle_seed;
    if (!options.shuffle)
        return std::nullopt;
    const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    if (since_epoch.count() < 0) {
        panic("Failed to get system time: the clock reads " +
              std::to_string(0 - static_cast<std::uint64_t>(since_epoch.count())) +
              " ns before the Unix epoch");
    }
    return static_cast<std::uint64_t>(since_epoch.count());
}

void shuffle_tests(std::uint64_t seed, std::vector<NumberedTest>& tests) {
    Generator generator(seed, hash_names(tests));
    const std::size_t n = tests.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t r = generator.draw();
        // Picks from the places not yet settled, i to n - 1: with n = 4, i = 1 and r = 8, 8 % 3 =
        // 2 gives j = 3.
        const std::size_t j = i + static_cast<std::size_t>(r % (n - i));
        if (j != i)
            std::swap(tests[i], tests[j]);
    }
}

} // namespace runner
