#pragma once

#include "tamsa/claim_owner.h"
#include "tamsa/data_home.h"
#include "tamsa/message.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An agent's mailbox: sending, listing and claiming messages.
//
// A message travels staging/ -> inbox/ -> claims/<claimer>/ -> (printed) -> removed. Each move is
// a rename; the move out of the inbox (the claim) is a rename that never replaces, so of several
// processes racing for one message exactly one wins, and only the winner prints it.
//
// A claim folder outlives a crash of its owner; recovery.h hands its messages back to the inbox.
namespace tamsa {

class ClaimFolder;

// The mark that a claimed message was handed over, made beside it in the claim folder when the
// message itself cannot be removed: on Windows another process (a virus scanner, an indexer) may
// hold it open without sharing its deletion, for seconds. A new file of its own, which no holder of
// the message can keep from being made. A message with its mark is never handed over again; it
// and the mark are removed when it lets go.
std::string done_mark_name(std::string_view message_name);

// Removes a message of a claim folder that is marked done, then its mark; false, leaving both,
// while the message cannot be removed yet.
bool remove_done_message(const std::filesystem::path& claim_folder, const std::string& name);

// A claimed message as read back from the claim folder.
struct ClaimedMessage {
    enum class State {
        Readable,  // `message` holds it
        Malformed, // not a well-formed message
        Unfit,     // not a regular file of the user's own, or unreadable: `problem` says why
        Gone,      // another process moved it on: it claimed the message too (see claim())
    };
    State state = State::Gone;
    Message message;
    std::string problem;
};

class Mailbox {
public:
    explicit Mailbox(AgentPaths paths) : m_paths(std::move(paths)) {}

    const AgentPaths& paths() const { return m_paths; }

    // Whether the agent's mailbox has been set up (its inbox exists).
    bool exists() const;

    // Creates the agent's folders where missing, each private to the user.
    void create() const;

    // Stores a message durably in the inbox: written and flushed in staging/, renamed into the
    // inbox, the inbox's entry flushed. Returns the message's file name.
    std::string send(std::string_view sender, std::string_view body) const;

    // File names of the unclaimed messages, oldest first: all of them, or the `limit` oldest, so
    // that a crowded inbox costs bounded memory per look.
    std::vector<std::string> pending() const;
    std::vector<std::string> pending(std::size_t limit) const;

    // Creates the claim folder `claimer` (a new name) with its owner record.
    ClaimFolder open_claim_folder(const std::string& claimer, const ClaimOwner& owner) const;

private:
    AgentPaths m_paths;
};

// One process's claim folder. It is not removed when this object ends: messages left in it after
// a crash are what recovery needs. close() removes it once it is empty.
class ClaimFolder {
public:
    ClaimFolder(AgentPaths paths, std::filesystem::path dir)
        : m_paths(std::move(paths)), m_dir(std::move(dir)) {}

    const std::filesystem::path& dir() const { return m_dir; }

    // Moves `name` out of the inbox into this folder. False when another process claimed it
    // first; throws when the move fails while the message is still in the inbox.
    //
    // On Windows two processes that move the same file at the same moment can both succeed, the
    // file ending where the later move put it: a move works through a handle that follows the
    // file. The loser learns it from read(), which finds the message gone, and because reading
    // holds the file open against such moves, only the process that reads it can print it.
    bool claim(const std::string& name) const;

    // File names of the messages in this folder that are not marked done, oldest first.
    std::vector<std::string> claimed() const;

    // Reads a claimed message back.
    ClaimedMessage read(const std::string& name) const;

    // Removes a delivered message. When another process holds it and it cannot be removed, marks
    // it done instead (done_mark_name) and removes it at a later remove_marked_done(); throws only
    // when neither can be done.
    void forget(const std::string& name) const;

    // Removes the messages marked done by forget() that can be removed now, with their marks.
    void remove_marked_done() const;

    // Moves an undelivered message back into the inbox, for the next delivery.
    void give_back(const std::string& name) const;

    // Moves a malformed message, or an entry that is no message file, to rejected/, where it
    // stays for a person to look at. Throws when rejected/ is not a folder of the user's own (a
    // link would move it elsewhere) or the move fails.
    void reject(const std::string& name) const;

    // Removes the messages marked done that can go, then the owner record and the folder when no
    // message is left in it; answers whether it did. A folder that keeps a message held open by
    // another process stays, for recovery to clear.
    bool close() const;

    // Runs `work`, then closes the folder. When `work` throws, the folder is closed all the same
    // where it can be (an empty one is of no use to recovery; one with messages in it is kept),
    // and the exception passes on.
    void close_after(const std::function<void()>& work) const;

private:
    AgentPaths m_paths;
    std::filesystem::path m_dir;
    // Messages marked done that are still there.
    mutable std::vector<std::string> m_marked_done;
};

} // namespace tamsa
