#pragma once

#include "platform/stdio.h"
#include "platform/system.h"

#include <exception>
#include <string>
#include <vector>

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
