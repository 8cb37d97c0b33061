#pragma once

#include <chrono>
#include <string>

// Numbers in the machine-read reports (JSON lines, JUnit attributes).
namespace runner {

// The shortest decimal text that reads back as the same double, never in exponent form: 2 gives
// "2", 1e-6 gives "0.000001", 1e21 gives "1000000000000000000000". A value that is not finite
// gives "inf", "-inf" or "nan"; times and benchmark statistics never are.
std::string number_text(double value);

// Whole seconds plus the nanoseconds divided by 1e9, so that 51 ms reads as 0.051.
double duration_seconds(std::chrono::nanoseconds time);

} // namespace runner
