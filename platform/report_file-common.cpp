/*
 * Lets a PathRefusal travel as a std::error_code, whose category turns the number back into text.
 */
#include "platform/report_file.h"

namespace platform {

namespace {

class PathRefusalCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "path refusal"; }
    std::string message(int code) const override {
        switch (static_cast<PathRefusal>(code)) {
        case PathRefusal::SymbolicLink:
            return "it is a symbolic link";
        case PathRefusal::NotARegularFile:
            return "it is not a regular file";
        }
        // Reached when the int matches neither case, as an error_code can hold any value.
        return "it is refused";
    }
};

} // namespace

const std::error_category& path_refusal_category() {
    // Error categories compare by address, so every code must refer to this one object.
    static const PathRefusalCategory category;
    return category;
}

std::error_code make_error_code(PathRefusal refusal) {
    return {static_cast<int>(refusal), path_refusal_category()};
}

} // namespace platform
