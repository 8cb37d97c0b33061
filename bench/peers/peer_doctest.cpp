// A peer-benchmark suite (shapes.h) under doctest, serially.

#define DOCTEST_CONFIG_IMPLEMENT
#include <doctest/doctest.h>

#include "bench/peers/shapes.h"

#include <vector>

namespace {

void body() {
    CHECK(peers::run_body());
}

} // namespace

int main(int argc, char** argv) {
    peers::g_suite = peers::suite_from(argc, argv);
    const std::vector<std::string>& names = peers::test_names();
    // Each test on a line of its own: doctest tells tests apart by their place.
    for (std::size_t i = 0; i < names.size(); ++i)
        doctest::detail::regTest(
            doctest::detail::TestCase(&body, __FILE__, static_cast<unsigned>(i + 1),
                                      doctest_detail_test_suite_ns::getCurrentTestSuite()) *
            names[i].c_str());
    doctest::Context context;
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 4, argv + argc);
    context.applyCommandLine(static_cast<int>(args.size()), args.data());
    return context.run();
}
