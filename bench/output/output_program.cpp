// Tests that print a lot, run by output_bench: one that prints OUTPUT_MIB MiB (100 by default) and
// fails, one that fails printing nothing, and 1,000 passing tests that print 100 KiB each or
// nothing. A filter picks the ones a run measures; the cost line goes to standard error at the end.

#include "bench/child_cost.h"
#include "bench/output/text.h"

#include "platform/system.h"
#include "runner/runner.h"

#include <string>
#include <vector>

namespace {

using runner::TestReturn;

std::size_t mib_to_print() {
    const auto value = platform::get_env("OUTPUT_MIB");
    return value ? std::stoul(*value) : 100;
}

TestReturn prints_a_lot_and_fails() {
    output_bench::write_text(mib_to_print() << 20, runner::print_out);
    return "failed after printing";
}

TestReturn prints_nothing_and_fails() {
    return "failed without printing";
}

TestReturn prints_100_kib() {
    output_bench::write_text(100 << 10, runner::print_out);
    return {};
}

TestReturn prints_nothing() {
    return {};
}

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<runner::TestEntry> entries;
    entries.push_back(runner::test("one::prints_a_lot_and_fails", prints_a_lot_and_fails));
    entries.push_back(runner::test("one::prints_nothing_and_fails", prints_nothing_and_fails));
    // The names live as long as the run, as a static table's literals would.
    static std::vector<std::string> names;
    for (int i = 0; i < output_bench::many_tests; ++i) {
        const std::string number = std::to_string(10'000 + i).substr(1);
        names.push_back("many::prints_100_kib_" + number);
        names.push_back("quiet::prints_nothing_" + number);
    }
    for (std::size_t i = 0; i < names.size(); i += 2) {
        entries.push_back(runner::test(std::string_view(names[i]), prints_100_kib));
        entries.push_back(runner::test(std::string_view(names[i + 1]), prints_nothing));
    }
    const int status = runner::run_static_tests(argc, argv, runner::table(entries));
    bench::report_cost(start);
    return status;
}
