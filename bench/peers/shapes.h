#pragma once

#include "bench/suite/work.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The shapes of suite that the peer benchmark runs in this project's runner and in its peers,
// each program started as
//     PROGRAM SHAPE COUNT PARAM [the framework's own options...]
// with COUNT tests named "suite::test_00042" (the peers: suite "suite", test "test_00042"), each
//   cpu      spending PARAM rounds of work (suite::burn: the driver makes it about 1 ms);
//   sleep    sleeping PARAM milliseconds;
//   trivial  doing nothing (PARAM ignored);
//   print    writing PARAM bytes to std::cout in lines of 64 bytes, one insertion a line.
namespace peers {

enum class Shape { Cpu, Sleep, Trivial, Print };

struct Suite {
    Shape shape = Shape::Trivial;
    int count = 0;
    std::uint64_t param = 0;
};

inline std::optional<Shape> shape_named(const char* name) {
    const std::pair<const char*, Shape> shapes[] = {{"cpu", Shape::Cpu},
                                                    {"sleep", Shape::Sleep},
                                                    {"trivial", Shape::Trivial},
                                                    {"print", Shape::Print}};
    for (const auto& [text, shape] : shapes) {
        if (std::strcmp(text, name) == 0)
            return shape;
    }
    return std::nullopt;
}

// The suite the first three arguments name; exits with status 2 when they do not.
inline Suite suite_from(int argc, char** argv) {
    const std::optional<Shape> shape = argc >= 4 ? shape_named(argv[1]) : std::nullopt;
    if (!shape) {
        std::fprintf(stderr, "usage: %s cpu|sleep|trivial|print COUNT PARAM [options...]\n",
                     argc > 0 ? argv[0] : "peer suite");
        std::exit(2);
    }
    return {*shape, std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10)};
}

// The suite that every program's tests run; set once, before the tests start.
inline Suite g_suite;

// One 64-byte line of the print suite.
inline const std::string& print_line() {
    static const std::string line = std::string(63, 'x') + "\n";
    return line;
}

// The body of every test; false when its work went wrong.
inline bool run_body() {
    switch (g_suite.shape) {
    case Shape::Cpu:
        return suite::burn_checks(g_suite.param);
    case Shape::Sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(g_suite.param));
        return true;
    case Shape::Trivial:
        return true;
    case Shape::Print:
        for (std::uint64_t written = 0; written < g_suite.param; written += 64)
            std::cout << print_line();
        return true;
    }
    return false;
}

// The names of the tests within suite "suite", made once and kept for the run.
inline const std::vector<std::string>& test_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> made;
        made.reserve(static_cast<std::size_t>(g_suite.count));
        for (int i = 0; i < g_suite.count; ++i)
            made.push_back(suite::test_name(i));
        return made;
    }();
    return names;
}

} // namespace peers
