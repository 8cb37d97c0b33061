#pragma once

#include "platform/stdio.h"
#include "platform/system.h"

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

// A count option such as `--launches 200`: its name, where its value goes and the least value.
struct CountOption {
    const char* name;
    int* value;
    int min;
};

// Reads the `NAME N` pairs after the program name into the options' values: each a whole number
// of at least the option's `min`. Anything else throws std::invalid_argument with `usage`, a bad
// number one that names the option.
inline void parse_count_options(const std::vector<std::string>& args,
                                std::initializer_list<CountOption> options, const char* usage) {
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const CountOption* option = nullptr;
        for (const CountOption& candidate : options) {
            if (args[i] == candidate.name) {
                option = &candidate;
            }
        }
        if (option == nullptr || i + 1 == args.size()) {
            throw std::invalid_argument(usage);
        }
        const std::string& text = args[i + 1];
        std::size_t used = 0;
        int value = -1;
        try {
            value = std::stoi(text, &used);
        } catch (const std::exception&) {
        }
        if (used != text.size() || value < option->min) {
            throw std::invalid_argument(std::string(option->name) + " needs a number from " +
                                        std::to_string(option->min));
        }
        *option->value = value;
    }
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
