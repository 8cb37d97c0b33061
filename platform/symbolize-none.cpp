/*
 * Answers for a build that reads no debug information: no sources, and false.
 */
#include "platform/symbolize.h"

namespace platform {

std::vector<CodeSource> code_sources(std::uintptr_t) {
    return {};
}

bool reads_debug_information() {
    return false;
}

bool program_has_debug_information() {
    return false;
}

} // namespace platform
