#pragma once

#include "platform/stdio.h"
#include "platform/system.h"

#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

// The value of a count option such as `--launches 200`: a whole number of at least `min`, or
// std::invalid_argument naming the option.
inline int parse_count(const std::string& text, const char* option, int min) {
    std::size_t used = 0;
    int value = -1;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception&) {
    }
    if (used != text.size() || value < min) {
        throw std::invalid_argument(std::string(option) + " needs a number from " +
                                    std::to_string(min));
    }
    return value;
}

// The main() of a benchmark program: binary standard streams, then `run` on the process
// arguments. An exception ends the program with "NAME: what" on standard error and status 1.
template <class Run> int benchmark_main(const char* name, int argc, char** argv, Run run) {
    try {
        platform::set_binary_stdio();
        return run(platform::process_arguments(argc, argv));
    } catch (const std::exception& error) {
        try {
            platform::write_std(platform::StdStream::Err,
                                std::string(name) + ": " + error.what() + "\n");
        } catch (...) {
        }
        return 1;
    }
}
