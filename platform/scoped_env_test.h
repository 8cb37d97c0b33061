#pragma once

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Sets or unsets one environment variable of the test process for the life of the object.
namespace platform::test_support {

class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) {
            m_old = old;
        }
        assign(value);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        try {
            assign(m_old);
        } catch (const std::exception&) {
        }
    }

private:
    void assign(const std::optional<std::string>& value) {
#ifdef _WIN32
        // An empty value removes the variable.
        const bool ok = _putenv_s(m_name.c_str(), value ? value->c_str() : "") == 0;
#else
        const bool ok =
            value ? setenv(m_name.c_str(), value->c_str(), 1) == 0 : unsetenv(m_name.c_str()) == 0;
#endif
        if (!ok) {
            throw std::runtime_error("cannot set environment variable " + m_name);
        }
    }

    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace platform::test_support
