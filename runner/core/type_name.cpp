/*
 * Turns run-time type information into readable names with the C++ ABI's demangler, falling back
 * to the mangled name.
 */
#include "runner/core/type_name.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

namespace runner {

std::string type_name_of(const std::type_info& type) {
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter.
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? std::string(readable.get()) : std::string(type.name());
}

std::string current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? type_name_of(*type) : "unknown";
}

} // namespace runner
