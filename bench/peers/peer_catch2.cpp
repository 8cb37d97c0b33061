// A peer-benchmark suite (shapes.h) under Catch2 (2.x, header-only), serially.

#define CATCH_CONFIG_RUNNER
#include <catch2/catch.hpp>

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
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Catch::AutoReg registered(
            Catch::makeTestInvoker(&body), Catch::SourceLineInfo(__FILE__, i + 1),
            Catch::StringRef(), Catch::NameAndTags{Catch::StringRef(names[i]), Catch::StringRef()});
    }
    // Catch2 must not see the suite's three arguments: "prog cpu 2000 5 -s" becomes "prog -s".
    std::vector<char*> args{argv[0]};
    args.insert(args.end(), argv + 4, argv + argc);
    return Catch::Session().run(static_cast<int>(args.size()), args.data());
}
