#pragma once

#include "platform/file.h"
#include "platform/system.h"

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
        m_old = get_env(m_name);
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
        // An empty value removes the variable. The narrow form would read the text in the ANSI
        // code page, so the names and values go in as UTF-16.
        const bool ok =
            _wputenv_s(u8path(m_name).c_str(), value ? u8path(*value).c_str() : L"") == 0;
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
