#pragma once

// Faults that the race checks must catch, for a test-only build of the tool (tamsa_faulty). Only
// that build defines TAMSA_FAULT_INJECTION. A fault point is plain code,
// `if (fault::active(Point::X)) ...`: in the shipped tamsa `active` is a constexpr false, so the
// compiler drops everything a point guards, and nothing there reads TAMSA_FAULT.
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
//   drop_tenth             every tenth message a process claims is deleted without being printed
//   hook_first_only        hook-check prints the oldest message it claims and deletes the others
//   cut_long_bodies        a body longer than 4 KiB is cut to its first 4 KiB when read back
//   stale_body             the body is read into a buffer kept from the process's last message:
//                          after a longer one, a shorter body comes out with the old tail
//   newest_first           each look claims the pending messages newest first
//   send_streams           send writes the message straight into the inbox, piece by piece, where
//                          a reader can take it before the last piece is written
//   no_recovery            recovery never hands the claims of a dead process back
//   recover_live           recovery takes every other claim folder for abandoned, also one whose
//                          owner still runs
//   stop_drops_claimed     the listener claims its whole look before printing, looks for a stop
//                          request between two messages, and at a stop deletes what it claimed
//                          but did not print
//   stop_clears_inbox      a stopping listener deletes the messages still waiting in the inbox
//   keep_printed           a printed message is moved into rejected/ instead of being removed
//   listener_skips_empty   the listener leaves a message with an empty body in the inbox, taking
//                          it for one still being written
//   chatty_hook            hook-check that delivered something says so on standard error
//   stop_exit1             stop exits 1 once the listener has ended
//   buffered_stream        the listener's standard output is block-buffered (4 KiB) and flushed
//                          only when the buffer fills and at the end: a killed listener loses
//                          what it printed into the buffer and removed
//   setup_wipes            `listen --setup` on a mailbox that exists empties its inbox
//   unsorted_look          each look takes the pending messages in directory order, unsorted
//   coarse_names           send names the message file by the millisecond alone and replaces a
//                          file of that name: two sends in one millisecond keep one message
//   trim_body              send drops the body's trailing white space
//   nul_cut                send cuts the body at its first NUL byte
//   hook_exit1_idle        hook-check that had nothing to hand over exits 1
//   stop_returns_early     stop files the request and exits 0 without waiting for the listener
//   hook_no_recovery       hook-check never hands back the claims of a dead process (the
//                          listener still does)
//   late_first_look        the listener looks at the inbox only once a change to its folders was
//                          reported: what waits when it starts stays there until then
//   empty_body_newline     an empty body is printed with a line feed after it
//   print_then_claim       each process prints a pending message first and claims it after: two
//                          that look at once both print it
//   stale_stop             a listener takes a stop request filed for any session as its own, and
//                          clears none at its start: one left by a killed listener ends the next
//   stop_drops_late        the listener claims its whole look before printing; once it has printed
//                          100 messages of a look it looks for a stop request between two, and at
//                          a stop deletes what it claimed but did not print
//   hook_one_batch         hook-check hands over one batch (1,000 messages) and leaves the rest
//   hook_env_first         hook-check takes TAMSA_SESSION_ID over the payload's session_id
//   hook_compact_only      hook-check finds session_id only in a payload that begins with it,
//                          written compactly, and else takes TAMSA_SESSION_ID
//   hook_any_session       hook-check naming a session that no agent has hands over the messages
//                          of the home's first agent
//   leak_descriptors       every process keeps a descriptor of each message it hands over open
//                          until it ends
//   recover_by_age         recovery takes a claim folder for abandoned when it holds messages and
//                          has not changed for a second, whether or not its owner still runs
//
// and slow but correct tools:
//
//   slow_listener          the listener prints a message 300 ms after claiming it (its first 60)
//   slow_hook              hook-check prints a message 300 ms after claiming it (its first 60)
//   slow_claim             every process waits 20 ms between seeing a message and claiming it
//                          (its first 60)
//   slow_send              send waits 50 ms between its flushed write and its rename
//   slow_stop              the listener takes a second to act on a stop request
//   slow_hook_start        hook-check waits 300 ms before it reads its input
//
// An unset or empty TAMSA_FAULT is the correct tool; any other name makes every launch exit 2.

#include <cstdlib>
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
    DropTenth,
    HookFirstOnly,
    CutLongBodies,
    StaleBody,
    NewestFirst,
    SendStreams,
    NoRecovery,
    RecoverLive,
    StopDropsClaimed,
    StopClearsInbox,
    KeepPrinted,
    ListenerSkipsEmpty,
    ChattyHook,
    StopExit1,
    BufferedStream,
    SetupWipes,
    UnsortedLook,
    CoarseNames,
    TrimBody,
    NulCut,
    HookExit1Idle,
    StopReturnsEarly,
    HookNoRecovery,
    LateFirstLook,
    EmptyBodyNewline,
    PrintThenClaim,
    StaleStop,
    StopDropsLate,
    HookOneBatch,
    HookEnvFirst,
    HookCompactOnly,
    HookAnySession,
    RecoverByAge,
    LeakDescriptors,
    SlowListener,
    SlowHook,
    SlowClaim,
    SlowSend,
    SlowStop,
    SlowHookStart,
};

// Which command this process runs; a fault that belongs to one of them acts only there.
enum class Role { Other, Listener, HookCheck, Stop };

#ifdef TAMSA_FAULT_INJECTION

// Reads TAMSA_FAULT; answers the error text for a name that is no fault.
std::optional<std::string> configure(Role role);

// Whether the chosen fault is `point` and belongs to this process's role.
bool active(Point point);

#else

// The shipped tool: no fault, and no point is ever active.
inline std::optional<std::string> configure(Role) {
    return std::nullopt;
}

constexpr bool active(Point) {
    return false;
}

#endif

// A status no tool command exits with, so that a crash stands out.
constexpr int crash_status = 70;

// Ends the process at once, as a crash would: nothing is cleaned up or flushed.
[[noreturn]] inline void crash() {
    std::_Exit(crash_status);
}

} // namespace tamsa::fault
