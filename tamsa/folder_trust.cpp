#include "tamsa/folder_trust.h"

#include "tamsa/names.h"
#include "tamsa/quote.h"

#include "platform/file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

namespace {

std::string octal_mode(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

void throw_problem(const fs::path& folder, bool may_be_link) {
    if (std::optional<std::string> problem = folder_problem(folder, may_be_link)) {
        throw std::runtime_error(*problem);
    }
}

} // namespace

std::optional<std::string> folder_problem(const fs::path& folder, bool may_be_link) {
    const std::string path = platform::path_text(folder);
    const std::string named = "unsafe folder " + json_quoted(path) + ": ";
    std::optional<platform::EntryStatus> status;
    try {
        status = platform::entry_status(path, may_be_link);
    } catch (const std::system_error& error) {
        return named + "cannot tell whose it is (" + error.what() + ")";
    }
    if (!status) {
        return std::nullopt;
    }
    using Kind = platform::EntryStatus::Kind;
    if (status->kind == Kind::Link) {
        return named + "it is a symbolic link, where tamsa keeps a folder of its own; remove the "
                       "link";
    }
    if (status->kind != Kind::Directory) {
        return named + "it is not a folder; remove it";
    }
    if (!status->owned_by_user) {
        return named + "it belongs to " + status->owner +
               ", not to the user running tamsa; remove it, or give it to that user (chown)";
    }
    if (status->mode && (*status->mode & 022) != 0) {
        return named + "group or others may write to it (mode " + octal_mode(*status->mode) +
               "); `chmod go-w " + json_quoted(path) + "` closes it";
    }
    return std::nullopt;
}

void check_data_home(const fs::path& data_home) {
    throw_problem(data_home, true);
    throw_problem(agents_root(data_home), false);
}

std::optional<std::string> agent_differing_in_case(const fs::path& data_home,
                                                   std::string_view agent) {
    const auto same_ignoring_case = [&](std::string_view other) {
        return other.size() == agent.size() &&
               std::equal(other.begin(), other.end(), agent.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    const std::string root = platform::path_text(agents_root(data_home));
    if (platform::file_type_if_known(root) != platform::FileType::Directory) {
        return std::nullopt;
    }
    std::optional<std::string> found;
    platform::list_directory(root, [&](const platform::DirEntry& entry) {
        if (!found && entry.is_directory && entry.name != agent && same_ignoring_case(entry.name) &&
            !name_problem(entry.name)) {
            found = entry.name;
        }
    });
    return found;
}

void check_no_agent_differing_in_case(const AgentPaths& paths) {
    const fs::path data_home = paths.dir.parent_path().parent_path();
    if (std::optional<std::string> other = agent_differing_in_case(data_home, paths.agent)) {
        throw std::runtime_error(
            "agent " + paths.agent + " is refused: agent " + json_quoted(*other) +
            " has a mailbox, and names that differ only in case are one mailbox on Windows; use " +
            json_quoted(*other) + ", or remove " +
            json_quoted(platform::path_text(agents_root(data_home) / platform::u8path(*other))) +
            " first");
    }
}

void check_agent_folders(const AgentPaths& paths) {
    const fs::path agents = paths.dir.parent_path();
    check_data_home(agents.parent_path());
    throw_problem(paths.dir, false);
    for (const fs::path& folder : {paths.inbox, paths.staging, paths.claims, paths.rejected}) {
        throw_problem(folder, false);
    }
}

} // namespace tamsa
