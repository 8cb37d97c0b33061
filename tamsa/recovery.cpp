#include "tamsa/recovery.h"

#include "tamsa/bounded_read.h"
#include "tamsa/claim_owner.h"
#include "tamsa/fault_injection.h"
#include "tamsa/limits.h"
#include "tamsa/message.h"
#include "tamsa/quote.h"
#include "tamsa/retry.h"

#include "platform/file.h"
#include "platform/process_info.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>

namespace tamsa {

namespace fs = std::filesystem;

namespace {

using platform::path_text;

// The messages in a claim folder; on a failure to list it, those listed until then.
// `done` gets the names of the entries that are marks of messages handed over (done_mark_name).
std::vector<std::string> messages_in(const fs::path& dir, std::set<std::string>& done) {
    std::vector<std::string> names;
    try {
        platform::list_directory(path_text(dir), [&](const platform::DirEntry& entry) {
            if (is_message_file_name(entry.name)) {
                names.push_back(entry.name);
            } else if (entry.name.ends_with(".done")) {
                done.insert(entry.name);
            }
        });
    } catch (const std::system_error&) {
    }
    return names;
}

bool holds_messages(const fs::path& dir) {
    std::set<std::string> done;
    return !messages_in(dir, done).empty();
}

// Unknown is kept apart from Gone because messages are moved only when the owner is known to have
// ended.
enum class OwnerState { Running, Gone, Unknown };

OwnerState owner_state(const fs::path& folder) {
    std::optional<std::string> text;
    try {
        text = retry_while_busy([&] {
            return read_file_bounded(folder / owner_file_name, limits::max_record_file_size);
        });
    } catch (const std::system_error&) {
        return OwnerState::Unknown;
    } catch (const platform::UnfitFile&) {
        return OwnerState::Unknown;
    }
    if (!text || text->size() > limits::max_record_file_size) {
        return OwnerState::Unknown;
    }
    std::optional<ClaimOwner> owner = decode_claim_owner(*text);
    if (!owner) {
        return OwnerState::Unknown;
    }
    return owner_is_running(*owner) ? OwnerState::Running : OwnerState::Gone;
}

enum class Move { Done, TakenByAnother, Failed };

// Moves one message back into the inbox; when it cannot, the message stays where it is.
Move give_back(const fs::path& from, const fs::path& to) {
    try {
        // The inner catch settles the case of a vanished source at once. Any other failure is
        // thrown on to retry_while_busy, which tries up to 200 times with a millisecond between
        // tries, and the outer catch turns the last failure into Failed.
        return retry_while_busy([&] {
            try {
                platform::rename_no_replace(path_text(from), path_text(to));
                return Move::Done;
            } catch (const std::system_error&) {
                // Gone: a recovery running beside this one took it first, which is as good.
                if (platform::file_type_if_known(path_text(from)) == platform::FileType::NotFound) {
                    return Move::TakenByAnother;
                }
                throw;
            }
        });
    } catch (const std::system_error&) {
        return Move::Failed;
    }
}

// An age that cannot be read counts as not old, so the folder is kept.
bool is_older_than(const fs::path& path, std::chrono::seconds age) {
    try {
        return std::chrono::system_clock::now() - platform::modification_time(path_text(path)) >
               age;
    } catch (const std::system_error&) {
        return false;
    }
}

// What keeps recovery out of an entry of claims/: nothing for a folder of the user's own.
std::optional<std::string> claim_folder_problem(const fs::path& folder) {
    const std::string quoted = "claim folder " + json_quoted(path_text(folder));
    std::optional<platform::EntryStatus> status;
    try {
        status = platform::entry_status(path_text(folder), false);
    } catch (const std::system_error& error) {
        return quoted + " cannot be looked at (" + json_quoted(error.what()) + "); left as is";
    }
    if (!status) {
        return std::nullopt; // gone meanwhile: nothing to recover
    }
    if (status->kind == platform::EntryStatus::Kind::Link) {
        return quoted + " is a symbolic link; left as is";
    }
    if (status->kind != platform::EntryStatus::Kind::Directory || !status->owned_by_user) {
        return quoted + " belongs to " + status->owner +
               ", not to the user running tamsa; left as is";
    }
    return std::nullopt;
}

// Removes a claim folder that holds no message; false when it could not (it is gone already, or
// something arrived in it).
bool remove_folder(const fs::path& folder) {
    // The record goes first because the folder has to be empty to be removed. Its own result is
    // ignored: a folder that never had a record is removed just the same.
    platform::remove_path_quietly(path_text(folder / owner_file_name));
    return platform::remove_path_quietly(path_text(folder));
}

// The sender's process id in a message file name.
std::uint32_t sender_pid(const std::string& name) {
    std::uint64_t pid = 0;
    for (char digit : name.substr(21, 10)) {
        pid = pid * 10 + static_cast<std::uint64_t>(digit - '0');
    }
    return pid > 0xffffffffu ? 0 : static_cast<std::uint32_t>(pid);
}

// Removes what killed sends left in staging/: their messages were never acknowledged, and a
// partial copy would keep its space taken for good. A live sender's file stays, however slow it
// is, up to stale_staging_age.
std::size_t sweep_staging(const AgentPaths& paths) {
    std::vector<std::string> left;
    try {
        platform::list_directory(path_text(paths.staging), [&](const platform::DirEntry& entry) {
            if (!entry.is_directory && is_message_file_name(entry.name)) {
                left.push_back(entry.name);
            }
        });
    } catch (const std::system_error&) {
        return 0; // no staging folder (yet): nothing was left there
    }
    std::size_t removed = 0;
    for (const std::string& name : left) {
        const fs::path file = paths.staging / name;
        if (!is_older_than(file, limits::abandoned_staging_age)) {
            continue;
        }
        if (platform::process_is_running(sender_pid(name)) &&
            !is_older_than(file, limits::stale_staging_age)) {
            continue;
        }
        removed += platform::remove_path_quietly(path_text(file)) ? 1 : 0;
    }
    return removed;
}

// Removes the marks `marks` of a claim folder, quietly: one that another process holds goes at a
// later recovery.
void remove_marks(const fs::path& folder, const std::set<std::string>& marks) {
    for (const std::string& mark : marks) {
        platform::remove_path_quietly(path_text(folder / platform::u8path(mark)));
    }
}

} // namespace

RecoveryReport recover_abandoned_claims(const Mailbox& mailbox, std::string_view own_claimer) {
    const AgentPaths& paths = mailbox.paths();
    RecoveryReport report;
    if (fault::active(fault::Point::NoRecovery))
        return report;
    if (platform::file_type_if_known(path_text(paths.claims)) != platform::FileType::Directory) {
        return report;
    }
    std::vector<fs::path> folders;
    platform::list_directory(path_text(paths.claims), [&](const platform::DirEntry& entry) {
        if (entry.is_directory && entry.name != own_claimer) {
            folders.push_back(paths.claims / platform::u8path(entry.name));
        }
    });
    for (const fs::path& folder : folders) {
        // A link here would lead recovery into a folder elsewhere, to move its files into the
        // inbox and remove its owner record; a folder of another user's holds what they planted.
        if (std::optional<std::string> problem = claim_folder_problem(folder)) {
            report.problems.push_back(*problem);
            continue;
        }
        OwnerState state = owner_state(folder);
        if (fault::active(fault::Point::RecoverLive) && state == OwnerState::Running)
            state = OwnerState::Gone;
        if (fault::active(fault::Point::RecoverByAge) && state == OwnerState::Running &&
            is_older_than(folder, std::chrono::seconds(1)) && holds_messages(folder))
            state = OwnerState::Gone;
        if (state == OwnerState::Running) {
            continue;
        }
        std::set<std::string> done;
        std::vector<std::string> messages = messages_in(folder, done);
        if (state == OwnerState::Unknown && !messages.empty()) {
            // A claimer writes its record whole before it claims anything and removes it only
            // after its last message: messages in a folder whose record was missing or half
            // written a moment ago are its owner's, who was making the folder then. Look again.
            state = owner_state(folder);
            if (state == OwnerState::Running) {
                continue;
            }
            if (state == OwnerState::Unknown) {
                done.clear();
                messages = messages_in(folder, done);
            }
        }
        if (state == OwnerState::Unknown) {
            if (!messages.empty()) {
                report.problems.push_back("claim folder " + json_quoted(path_text(folder)) +
                                          " holds messages but no readable owner.json; left as is");
                continue;
            }
            // A folder whose owner removed its record while another process held a mark open:
            // the marks of messages that are gone mean nothing any more.
            remove_marks(folder, done);
            if (is_older_than(folder, limits::abandoned_folder_age) && remove_folder(folder)) {
                ++report.folders_removed;
            }
            continue;
        }
        bool emptied = true;
        bool still_held = false;
        for (const std::string& name : messages) {
            // Handed over, and held open by another process when its owner tried to remove it:
            // removed, never handed over again; while it is still held, at a later recovery.
            if (done.erase(done_mark_name(name)) > 0) {
                still_held = !remove_done_message(folder, name) || still_held;
                continue;
            }
            switch (give_back(folder / name, paths.inbox / name)) {
            case Move::Done:
                ++report.returned;
                break;
            case Move::TakenByAnother:
                break;
            case Move::Failed:
                emptied = false;
                break;
            }
        }
        // Marks whose message is gone already.
        remove_marks(folder, done);
        if (!emptied) {
            report.problems.push_back("cannot move every message of " +
                                      json_quoted(path_text(folder)) + " back into the inbox");
            continue;
        }
        if (!still_held && remove_folder(folder)) {
            ++report.folders_removed;
        }
    }
    report.staged_removed = sweep_staging(paths);
    return report;
}

} // namespace tamsa
