/*
 * Makes uniquely named directories under TMPDIR or /tmp and deletes them with their contents when
 * the owner is destroyed or assigned over. The path string is also the mark of ownership: while it
 * is non-empty, the object has a tree to delete. Moves therefore have to empty the source.
 */
#include "platform/temp_dir.h"

#include "platform/fd-posix.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::filesystem::path temp_directory_path() {
    const char* tmpdir = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    const std::filesystem::path base = tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp";
    std::error_code error;
    // Resolves a relative TMPDIR now, so that a later change of working directory cannot alter
    // which tree gets deleted.
    std::filesystem::path absolute = std::filesystem::absolute(base, error);
    if (error) {
        throw std::system_error(error, "temporary directory");
    }
    return absolute;
}

void remove_tree(const std::string& path) {
    if (!path.empty()) {
        // Taking an error_code keeps a filesystem error from being thrown out of the destructor or
        // the noexcept move assignment.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

} // namespace

std::string system_temp_directory() {
    return temp_directory_path().lexically_normal().string();
}

TempDir TempDir::create(std::string_view prefix) {
    // A separator would put the directory somewhere else than the temporary directory.
    if (prefix.find('/') != std::string_view::npos || prefix.find('\0') != std::string_view::npos) {
        throw std::system_error(EINVAL, std::system_category(), "temporary directory prefix");
    }
    const std::string pattern =
        (temp_directory_path() / (std::string(prefix) + "XXXXXX")).lexically_normal().string();
    // mkdtemp overwrites the six X's in place, so it needs a writable, zero-terminated copy.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp makes the directory with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        posix::throw_errno("cannot create temporary directory in " + pattern);
    }
    return TempDir(std::string(name.data()));
}

// A plain string move leaves the source's value unspecified; exchange guarantees it is empty, so
// one directory never has two owners.
TempDir::TempDir(TempDir&& other) noexcept : m_path(std::exchange(other.m_path, {})) {}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        remove_tree(m_path);
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

TempDir::~TempDir() {
    remove_tree(m_path);
}

} // namespace platform
