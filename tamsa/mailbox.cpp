#include "tamsa/mailbox.h"

#include "tamsa/bounded_read.h"
#include "tamsa/clock.h"
#include "tamsa/fault_injection.h"
#include "tamsa/folder_trust.h"
#include "tamsa/limits.h"
#include "tamsa/random_id.h"
#include "tamsa/retry.h"
#include "tamsa/send_order.h"

#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace tamsa {

namespace fs = std::filesystem;

namespace {

using platform::path_text;

// The `limit` oldest message files in `dir`, oldest first. A max-heap keeps the oldest seen so far,
// so memory stays bounded however many files the folder holds.
std::vector<std::string> message_files(const fs::path& dir, std::size_t limit) {
    std::vector<std::string> names;
    if (limit == 0) {
        return names;
    }
    if (fault::active(fault::Point::UnsortedLook)) {
        platform::list_directory(path_text(dir), [&](const platform::DirEntry& entry) {
            if (is_message_file_name(entry.name) && names.size() < limit)
                names.push_back(entry.name);
        });
        return names;
    }
    platform::list_directory(path_text(dir), [&](const platform::DirEntry& entry) {
        if (!is_message_file_name(entry.name)) {
            return;
        }
        if (names.size() < limit) {
            names.push_back(entry.name);
            std::push_heap(names.begin(), names.end());
        } else if (entry.name < names.front()) {
            std::pop_heap(names.begin(), names.end());
            names.back() = entry.name;
            std::push_heap(names.begin(), names.end());
        }
    });
    std::sort_heap(names.begin(), names.end());
    return names;
}

std::vector<std::string> message_files(const fs::path& dir) {
    return message_files(dir, std::numeric_limits<std::size_t>::max());
}

// Runs `attempt` until it returns, a few times over some 20 ms.
template <typename Attempt> void retry_briefly(Attempt&& attempt) {
    for (int i = 1;; ++i) {
        try {
            attempt();
            return;
        } catch (const std::system_error&) {
            if (i == 20) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

bool Mailbox::exists() const {
    return platform::file_type_if_known(path_text(m_paths.inbox)) == platform::FileType::Directory;
}

void Mailbox::create() const {
    platform::create_private_directories(path_text(m_paths.dir));
    for (const fs::path& dir : {m_paths.inbox, m_paths.staging, m_paths.claims}) {
        platform::create_private_directory(path_text(dir));
    }
}

std::string Mailbox::send(std::string_view sender, std::string_view body) const {
    Message message{std::string(sender), wall_clock_ns(), std::string(body)};
    std::string name = message_file_name(take_send_stamp(m_paths, message.sent_at_ns),
                                         platform::current_process_id(), random_u64());
    if (fault::active(fault::Point::CoarseNames)) {
        // Named by the millisecond alone, and moved in over whatever has that name.
        const fs::path staged = m_paths.staging / name;
        name = message_file_name(message.sent_at_ns / 1'000'000 * 1'000'000, 0, 0);
        platform::write_new_file_durably(path_text(staged), encode_message(message));
        platform::rename_replace(path_text(staged), path_text(m_paths.inbox / name));
        return name;
    }
    if (fault::active(fault::Point::SendStreams)) {
        const std::string bytes = encode_message(message);
        std::ofstream out(m_paths.inbox / name, std::ios::binary);
        for (std::size_t at = 0; out && at < bytes.size(); at += 4096) {
            out.write(bytes.data() + at,
                      static_cast<std::streamsize>(std::min<std::size_t>(4096, bytes.size() - at)));
            out.flush();
        }
        if (!out)
            throw std::runtime_error("cannot write " + path_text(m_paths.inbox / name));
        return name;
    }
    fs::path staged = m_paths.staging / name;
    platform::write_new_file_durably(path_text(staged), encode_message(message));
    if (fault::active(fault::Point::SlowSend))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    try {
        platform::rename_no_replace(path_text(staged), path_text(m_paths.inbox / name));
    } catch (...) {
        platform::remove_path_quietly(path_text(staged));
        throw;
    }
    platform::sync_directory(path_text(m_paths.inbox));
    return name;
}

std::vector<std::string> Mailbox::pending() const {
    return message_files(m_paths.inbox);
}

std::vector<std::string> Mailbox::pending(std::size_t limit) const {
    return message_files(m_paths.inbox, limit);
}

ClaimFolder Mailbox::open_claim_folder(const std::string& claimer, const ClaimOwner& owner) const {
    fs::path dir = m_paths.claims / platform::u8path(claimer);
    platform::create_private_directory(path_text(m_paths.claims));
    platform::create_private_directory(path_text(dir));
    // The record is written before the ClaimFolder is handed out, so no message gets into the
    // folder through it while the owner is unrecorded.
    platform::write_new_file_durably(path_text(dir / owner_file_name), encode_claim_owner(owner));
    return ClaimFolder(m_paths, std::move(dir));
}

bool ClaimFolder::claim(const std::string& name) const {
    const fs::path from = m_paths.inbox / name;
    if (fault::active(fault::Point::CopyClaim)) {
        // Whoever copies before the first removal believes it has the message.
        std::optional<std::string> bytes;
        try {
            bytes = read_file_bounded(from,
                                      limits::max_message_header_size + 1 + limits::max_body_size);
        } catch (const std::system_error&) {
        }
        if (!bytes)
            return false;
        platform::write_new_file_durably(path_text(m_dir / name), *bytes);
        platform::remove_path_quietly(path_text(from));
        return true;
    }
    return retry_while_busy([&] {
        try {
            platform::rename_no_replace(path_text(from), path_text(m_dir / name));
            return true;
        } catch (const std::system_error& error) {
            // Gone from the inbox: another process claimed it. Still there and held open by
            // another process past rename_no_replace's patience: that one is in the middle of its
            // own claim, perhaps held up by the system (Windows), and the message is its; should
            // it die first, the message stays pending for the next look. Otherwise a real
            // failure, or another process holding it for a moment, which a retry outlasts.
            if (platform::file_type_if_known(path_text(from)) == platform::FileType::NotFound ||
                platform::is_held_by_another_process(error.code())) {
                return false;
            }
            throw;
        }
    });
}

std::string done_mark_name(std::string_view message_name) {
    return std::string(message_name) + ".done";
}

bool remove_done_message(const fs::path& claim_folder, const std::string& name) {
    const std::string path = path_text(claim_folder / name);
    try {
        platform::remove_path(path);
    } catch (const std::system_error&) {
        return false;
    }
    // The mark goes only once the message has: without it, the message would be handed over again.
    platform::remove_path_quietly(path_text(claim_folder / done_mark_name(name)));
    return true;
}

std::vector<std::string> ClaimFolder::claimed() const {
    std::vector<std::string> names = message_files(m_dir);
    if (!m_marked_done.empty()) {
        std::erase_if(names, [&](const std::string& name) {
            return std::find(m_marked_done.begin(), m_marked_done.end(), name) !=
                   m_marked_done.end();
        });
    }
    return names;
}

ClaimedMessage ClaimFolder::read(const std::string& name) const {
    constexpr std::size_t limit = limits::max_message_header_size + 1 + limits::max_body_size;
    ClaimedMessage claimed;
    std::optional<std::string> bytes;
    try {
        bytes = retry_while_busy([&] { return read_file_bounded(m_dir / name, limit); });
    } catch (const platform::UnfitFile& unfit) {
        claimed.state = ClaimedMessage::State::Unfit;
        claimed.problem = unfit.what();
        return claimed;
    } catch (const std::system_error& error) {
        // Held by another process (Windows): it is the caller's to decide. Any other failure
        // (no permission to read it, an I/O error) stays a failure at every later look.
        if (platform::is_held_by_another_process(error.code())) {
            throw;
        }
        claimed.state = ClaimedMessage::State::Unfit;
        claimed.problem = std::string("unreadable: ") + error.what();
        return claimed;
    }
    if (!bytes) {
        return claimed;
    }
    std::optional<Message> message;
    if (bytes->size() <= limit) {
        message = decode_message(*bytes);
    }
    if (!message || message->body.size() > limits::max_body_size) {
        claimed.state = ClaimedMessage::State::Malformed;
        return claimed;
    }
    claimed.state = ClaimedMessage::State::Readable;
    claimed.message = std::move(*message);
    return claimed;
}

void ClaimFolder::forget(const std::string& name) const {
    const std::string path = path_text(m_dir / name);
    try {
        // Another process's rename or read lets go within moments.
        retry_briefly([&] { platform::remove_path(path); });
        return;
    } catch (const std::system_error&) {
        // Held for longer, by a scanner say (Windows): the mark below says what the removal
        // would have said. A failure to make it is a real one, and reported.
    }
    const std::string mark = path_text(m_dir / done_mark_name(name));
    try {
        platform::write_new_file_durably(mark, "");
    } catch (const std::system_error&) {
        if (platform::file_type_if_known(mark) != platform::FileType::File) {
            throw;
        }
    }
    m_marked_done.push_back(name);
}

void ClaimFolder::remove_marked_done() const {
    std::erase_if(m_marked_done,
                  [&](const std::string& name) { return remove_done_message(m_dir, name); });
}

// The unchanged name gives the message its old place in the order of pending().
void ClaimFolder::give_back(const std::string& name) const {
    platform::rename_no_replace(path_text(m_dir / name), path_text(m_paths.inbox / name));
}

void ClaimFolder::reject(const std::string& name) const {
    platform::create_private_directory(path_text(m_paths.rejected));
    if (std::optional<std::string> problem = folder_problem(m_paths.rejected, false)) {
        throw std::runtime_error(*problem);
    }
    platform::rename_no_replace(path_text(m_dir / name), path_text(m_paths.rejected / name));
}

bool ClaimFolder::close() const {
    remove_marked_done();
    if (!m_marked_done.empty() || !claimed().empty()) {
        return false;
    }
    // On Windows a recovery in another process may be reading the record or listing the folder
    // at this moment, which holds off their removal for as long. One that a scanner holds for
    // longer keeps the folder, which recovery removes once this process has ended.
    try {
        retry_while_busy([&] { platform::remove_path(path_text(m_dir / owner_file_name)); });
    } catch (const std::system_error&) {
        if (platform::file_type_if_known(path_text(m_dir / owner_file_name)) !=
            platform::FileType::NotFound) {
            return false;
        }
    }
    retry_while_busy([&] { platform::remove_path(path_text(m_dir)); });
    return true;
}

void ClaimFolder::close_after(const std::function<void()>& work) const {
    try {
        work();
    } catch (...) {
        try {
            close();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    // This call is outside the try block, so after successful work a failure to close reaches the
    // caller. A folder that still holds messages is no failure: close() answers false and the
    // folder stays.
    close();
}

} // namespace tamsa
