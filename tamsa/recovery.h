#pragma once

#include "tamsa/mailbox.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Crash recovery: a claim folder whose owner no longer runs holds messages that the owner claimed
// and perhaps printed. Each goes back into the inbox under its own name, by a rename that never
// replaces (send order holds, and of two recoveries racing for a message one wins), and then the
// folder is removed. A message its owner printed just before it died is so delivered once more:
// the one window for a duplicate, from the start of a message's write to the removal of its file.
namespace tamsa {

struct RecoveryReport {
    std::size_t returned = 0;        // messages moved back into the inbox
    std::size_t folders_removed = 0; // claim folders of dead owners, emptied and removed, and
                                     // abandoned empty ones
    std::size_t staged_removed = 0;  // files of killed sends removed from staging/
    // One line per folder that holds messages but whose owner cannot be told (a missing or
    // unreadable owner.json: not something this tool leaves behind). Such a folder is left alone.
    std::vector<std::string> problems;
};

// Recovers every claim folder of the mailbox but `own_claimer`'s. A folder without a readable owner
// record and without messages is one being made, or whose maker died before it could claim
// anything: it is removed once it is limits::abandoned_folder_age old, and left alone before.
// Then removes the files in staging/ that killed sends left (limits::abandoned_staging_age).
// Throws only when the claims folder itself cannot be listed.
RecoveryReport recover_abandoned_claims(const Mailbox& mailbox, std::string_view own_claimer);

} // namespace tamsa
