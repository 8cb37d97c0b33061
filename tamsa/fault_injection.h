#pragma once

// Faults that the race checks must catch, for a test-only build of the tool (tamsa_faulty). Only
// that build defines TAMSA_FAULT_INJECTION: the shipped tamsa compiles every fault point out, and
// this header declares nothing for it.
//
// TAMSA_FAULT names one fault for every launch of the faulty build:
//
//   both_channels          hook-check prints a message and puts it back in the inbox, where the
//                          listener finds it again
//   neither                every claimed message is deleted without being printed
//   copy_claim             a claim copies the message into the claim folder (durably) and then
//                          removes the original: two processes can both claim it
//   hook_prints_unclaimed  hook-check prints the pending messages without claiming them
//   hook_idle              hook-check does nothing at all
//   crash_after_print      the listener dies right after printing a message
//   crash_after_claim      the listener dies right after claiming a message, before printing it
//   print_twice            every message is printed twice
//   slow_listener          the listener prints a message 300 ms after claiming it; still correct
//
// An unset or empty TAMSA_FAULT is the correct tool; any other name makes every launch exit 2.
#ifdef TAMSA_FAULT_INJECTION

#include <optional>
#include <string>

namespace tamsa::fault {

enum class Point {
    BothChannels,
    Neither,
    CopyClaim,
    HookPrintsUnclaimed,
    HookIdle,
    CrashAfterPrint,
    CrashAfterClaim,
    PrintTwice,
    SlowListener,
};

// Which command this process runs; a fault that belongs to one of them acts only there.
enum class Role { Other, Listener, HookCheck };

// Reads TAMSA_FAULT; answers the error text for a name that is no fault.
std::optional<std::string> configure(Role role);

// Whether the chosen fault is `point` and belongs to this process's role.
bool active(Point point);

// Ends the process at once, as a crash would: nothing is cleaned up or flushed.
[[noreturn]] void crash();

} // namespace tamsa::fault

#endif
