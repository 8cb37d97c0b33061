#include "tamsa/folder_trust.h"

#include "tamsa/quote.h"

#include "platform/file.h"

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

void check_agent_folders(const AgentPaths& paths) {
    const fs::path agents = paths.dir.parent_path();
    check_data_home(agents.parent_path());
    throw_problem(paths.dir, false);
    for (const fs::path& folder : {paths.inbox, paths.staging, paths.claims, paths.rejected}) {
        throw_problem(folder, false);
    }
}

} // namespace tamsa
