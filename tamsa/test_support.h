#pragma once

#include "platform/file.h"
#include "platform/temp_dir.h"

#include <filesystem>

// What the in-process tests share: a data home inside a fresh temporary directory.
namespace tamsa::testing {

class TempDataHome {
public:
    TempDataHome() : m_dir(platform::TempDir::create("tamsa_test")) {}

    std::filesystem::path root() const { return platform::u8path(m_dir.path()); }
    std::filesystem::path data_home() const { return root() / ".vorn"; }

private:
    platform::TempDir m_dir;
};

} // namespace tamsa::testing
