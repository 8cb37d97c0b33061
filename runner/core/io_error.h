#pragma once

#include <string>
#include <system_error>

// Failures of the runner's own that are not system errors but end a run as an I/O error does
// (a std::system_error): their kind is one of these, their message the failure's own text.
namespace runner {

enum class IoErrorKind { InvalidData = 1 };

class IoErrorCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "runner"; }
    std::string message(int value) const override {
        return value == static_cast<int>(IoErrorKind::InvalidData) ? "invalid data"
                                                                   : "unknown error";
    }
};

inline const std::error_category& io_error_category() {
    static const IoErrorCategory category;
    return category;
}

inline std::error_code make_error_code(IoErrorKind kind) {
    return {static_cast<int>(kind), io_error_category()};
}

} // namespace runner

template <> struct std::is_error_code_enum<runner::IoErrorKind> : std::true_type {};
