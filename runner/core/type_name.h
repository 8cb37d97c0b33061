#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

namespace runner {

// The name of type T as the compiler writes it (GCC: `{anonymous}::Point`, Clang:
// `(anonymous namespace)::Point`), read from the function signature it records, so that it needs
// no run-time type information.
template <class T> constexpr std::string_view type_name() {
    // GCC: "... type_name() [with T = Point; std::string_view = ...]"; Clang: "... [T = Point]".
    const std::string_view signature = __PRETTY_FUNCTION__;
    const std::size_t start = signature.find("T = ") + 4;
    // A type such as int[3] holds brackets of its own: GCC ends the name at the first ";", Clang
    // at the last "]".
    std::size_t end = signature.find(';', start);
    if (end == std::string_view::npos)
        end = signature.rfind(']');
    return signature.substr(start, end - start);
}

// The readable (demangled) name of a type known at run time.
std::string type_name_of(const std::type_info& type);

// The type of the exception being handled on this thread ("unknown" when it cannot be told).
std::string current_exception_type_name();

} // namespace runner
